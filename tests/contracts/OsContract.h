#pragma once

// What os/ promises, held against both halves: the POSIX one on Linux (tests/os_tests.cpp) and the Windows one
// under Wine (tests/windows/os_tests.cpp). Loading an image, replacing a file, file identity and the standard
// streams, on real files in a fresh folder of each test's own. Include this header in exactly one source file of
// a GoogleTest program and define there the hooks below, which do what only each system can do. What one system
// alone has (permission bits, links and devices; attributes, share modes, NUL and CON, UTF-16 paths) is tested
// beside the contract in that half's own test program.

#include "FullflashFixture.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PhysicalMemory.h"
#include "PlatformError.h"
#include "StandardStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dravik::test::oscontract {

// ---- the hooks each half defines

// Makes a file of the given size whose bytes the file system need not store (a sparse file).
void makeSparseFile(const std::filesystem::path& path, std::uint64_t size);

// While one lives, the process's standard output and standard error go elsewhere; the old ones come back when
// it goes. Nothing else may write to them meanwhile (a failed expectation would: check after it has gone).
class StreamRedirection {
public:
    virtual ~StreamRedirection() = default;
};
// To these two files, made empty.
std::unique_ptr<StreamRedirection> redirectStandardStreams(const std::filesystem::path& out,
                                                           const std::filesystem::path& err);
// To where every write fails (a full device, a pipe whose reader has gone).
std::unique_ptr<StreamRedirection> refuseStandardStreams();

// Every kind of interrupt the system has, each sent to a process of its own while it writes a new text to target
// through a FileReplacer, after removeTemporariesOnInterrupt(). Whether the process got as far as the interrupt,
// and whether the interrupt ended it (rather than the process living on past it).
struct InterruptRun {
    std::string name;
    bool reachedTheInterrupt = false;
    bool endedByTheInterrupt = false;
};
std::vector<InterruptRun> interruptWhileReplacing(const std::filesystem::path& target);

// ---- helpers of the contract

// A fresh folder of the test's own under the system's temporary folder, removed with all it holds at the end.
class ContractFolder {
public:
    ContractFolder()
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_path = std::filesystem::temp_directory_path() /
                 ("dravik-os-" + test + "-" + std::to_string(std::random_device()() % 1000000000u));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ContractFolder(const ContractFolder&) = delete;
    ContractFolder& operator=(const ContractFolder&) = delete;
    ~ContractFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // The names in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            const std::u8string name = entry.path().filename().u8string();
            found.emplace_back(name.begin(), name.end());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::filesystem::path m_path;
};

inline std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return "(no PlatformError)";
}

inline std::string bytesOfImage(const FullflashImage& image)
{
    return std::string(reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(image.size()));
}

// Bytes that differ at every offset within a 251-byte period, so that a misplaced piece shows.
inline std::string numberedBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return bytes;
}

// ---- loading an image

TEST(OsContractLoading, ReadsTheWholeFileWhateverItsSize)
{
    ContractFolder folder;
    // Empty, tiny, odd, and from the size on that two threads read (the halves meet inside a page).
    const std::size_t sizes[] = {0, 3, 65537, std::size_t(16) << 20, (std::size_t(19) << 20) + 17};
    for (const std::size_t size : sizes) {
        const auto path = folder / ("image-" + std::to_string(size) + ".bin");
        const std::string bytes = numberedBytes(size);
        writeFile(path, bytesOf(bytes));
        const FullflashImage image = os::readImageFile(path);
        ASSERT_EQ(image.size(), static_cast<std::int32_t>(size));
        EXPECT_TRUE(bytesOfImage(image) == bytes) << "size " << size;
    }
}

TEST(OsContractLoading, WhatIsNoFileCannotBeOpened)
{
    ContractFolder folder;
    std::filesystem::create_directories(folder / "folder.bin");
    for (const auto& path : {folder / "missing.bin", folder / "folder.bin", folder.path()})
        EXPECT_EQ(messageOf([&] { os::readImageFile(path); }), messages::withPath(messages::kCannotOpen, path)) << path;
}

TEST(OsContractLoading, FilesOfTwoGiBAndMoreAreOutOfMemoryWithoutReading)
{
    ContractFolder folder;
    // 2 GiB exactly is one byte too many for the signed 32-bit size; 4 GiB + 5 would pass as 5 bytes if the size
    // were cut to 32 bits.
    for (const std::uint64_t size : {std::uint64_t(1) << 31, (std::uint64_t(1) << 32) + 5}) {
        const auto path = folder / ("huge-" + std::to_string(size) + ".bin");
        makeSparseFile(path, size);
        ASSERT_EQ(std::filesystem::file_size(path), size);
        EXPECT_EQ(messageOf([&] { os::readImageFile(path); }), messages::kOutOfMemory) << size;
    }
}

TEST(OsContractLoading, TextFilesAreReadWholeAndRefusedBySizeOrKind)
{
    ContractFolder folder;
    std::string buffer = "longer than the file that comes next";
    writeFile(folder / "patch.vkp", bytesOf("10: 00 11\r\n"));
    EXPECT_EQ(os::readTextFile(folder / "patch.vkp", buffer), "10: 00 11\r\n");
    writeFile(folder / "empty.vkp", {});
    EXPECT_EQ(os::readTextFile(folder / "empty.vkp", buffer), "");
    std::filesystem::create_directories(folder / "folder.vkp");
    for (const auto& path : {folder / "missing.vkp", folder / "folder.vkp"})
        EXPECT_EQ(messageOf([&] { os::readTextFile(path, buffer); }), messages::withPath(messages::kCannotOpen, path))
            << path;
    // Told by its size, before anything is read or allocated: not the out-of-memory message.
    for (const std::uint64_t size : {std::uint64_t(1) << 31, (std::uint64_t(1) << 32) + 5}) {
        const auto path = folder / ("huge-" + std::to_string(size) + ".vkp");
        makeSparseFile(path, size);
        EXPECT_EQ(messageOf([&] { os::readTextFile(path, buffer); }), messages::withPath(messages::kTooLarge, path));
    }
}

// ---- replacing a file

TEST(OsContractReplacing, WritesNewFilesAndReplacesOldOnesWhole)
{
    ContractFolder folder;
    const auto path = folder / "patch.vkp";
    const struct {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"new file", {"line one\r\n", "line two\r\n"}},
        {"longer text over it", {std::string(100000, 'x'), "\r\n"}},
        {"shorter text over it: nothing of the old one stays", {"a"}},
        {"no bytes: a file of zero bytes", {}},
        {"CR LF, a lone LF and NUL bytes as they are", {std::string("a\r\nb\nc\0d\x80\xFF", 10)}},
        {"a large text in one write", {numberedBytes(std::size_t(9) << 20)}},
    };
    for (const auto& c : cases) {
        os::FileReplacer replacer(path);
        std::string whole;
        for (const std::string& piece : c.pieces) {
            replacer.write(piece);
            whole += piece;
        }
        replacer.commit();
        EXPECT_TRUE(readFile(path) == whole) << c.name;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"}) << c.name;
    }
    // The one-call form, the same rule.
    os::replaceFile(path, "whole\r\n");
    EXPECT_EQ(readFile(path), "whole\r\n");
}

TEST(OsContractReplacing, WithoutCommitTheOldFileStaysAndNoTemporaryIsLeft)
{
    ContractFolder folder;
    const auto path = folder / "patch.vkp";
    writeFile(path, bytesOf("old"));
    {
        os::FileReplacer replacer(path);
        replacer.write("half of a new text");
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"});
    {
        // Not even started: nothing is made.
        os::FileReplacer replacer(folder / "other.vkp");
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"});
}

TEST(OsContractReplacing, FailuresAreCannotCreateKeepTheOldFileAndLeaveNoTemporary)
{
    const struct {
        const char* name;
        std::function<std::filesystem::path(const ContractFolder&)> arrange; // makes the target
    } cases[] = {
        {"a folder that does not exist", [](const ContractFolder& folder) { return folder / "missing" / "t.vkp"; }},
        {"a folder of that name",
         [](const ContractFolder& folder) {
             std::filesystem::create_directories(folder / "t.vkp");
             writeFile(folder / "t.vkp" / "inside", bytesOf("old"));
             return folder / "t.vkp";
         }},
    };
    for (const auto& c : cases) {
        ContractFolder folder;
        writeFile(folder / "old.vkp", bytesOf("old"));
        const auto target = c.arrange(folder);
        const std::vector<std::string> before = folder.names();
        EXPECT_EQ(messageOf([&] { os::replaceFile(target, "new"); }),
                  messages::withPath(messages::kCannotCreate, target))
            << c.name;
        EXPECT_EQ(folder.names(), before) << c.name;
        EXPECT_EQ(readFile(folder / "old.vkp"), "old") << c.name;
        if (std::filesystem::is_directory(target)) {
            EXPECT_EQ(readFile(target / "inside"), "old") << c.name;
        }
    }
}

TEST(OsContractReplacing, ATargetNameOfTheLongestLengthWorks)
{
    ContractFolder folder;
    const std::string name = std::string(251, 'n') + ".vkp"; // 255, the longest name a folder entry can have
    writeFile(folder / name, bytesOf("old"));
    os::replaceFile(folder / name, "new\r\n");
    EXPECT_EQ(readFile(folder / name), "new\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
}

// Once is the rule: a second commit changes nothing and says nothing, a write after the commit is refused, and
// after a failure nothing more is written or committed, not even once its cause has gone.
TEST(OsContractReplacing, ASecondCommitChangesNothingAndAFailedReplacerStaysFailed)
{
    ContractFolder folder;
    const auto path = folder / "patch.vkp";
    {
        os::FileReplacer replacer(path);
        replacer.write("new\r\n");
        replacer.commit();
        EXPECT_EQ(messageOf([&] { replacer.commit(); }), "(no PlatformError)");
        EXPECT_EQ(messageOf([&] { replacer.write("more"); }), messages::kWriteError);
        EXPECT_EQ(messageOf([&] { replacer.commit(); }), "(no PlatformError)");
    }
    EXPECT_EQ(readFile(path), "new\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"});

    const auto later = folder / "later" / "patch.vkp";
    {
        os::FileReplacer replacer(later);
        EXPECT_EQ(messageOf([&] { replacer.write("new"); }), messages::withPath(messages::kCannotCreate, later));
        std::filesystem::create_directories(later.parent_path());
        EXPECT_EQ(messageOf([&] { replacer.write("new"); }), messages::kWriteError);
        EXPECT_EQ(messageOf([&] { replacer.commit(); }), messages::kWriteError);
    }
    EXPECT_TRUE(folder.names() == (std::vector<std::string>{"later", "patch.vkp"}));
    EXPECT_TRUE(std::filesystem::is_empty(later.parent_path()));
}

TEST(OsContractReplacing, AnInterruptRemovesTheTemporaryFileAndKeepsTheOldOne)
{
    ContractFolder folder;
    const auto target = folder / "patch.vkp";
    writeFile(target, bytesOf("old"));
    const std::vector<InterruptRun> runs = interruptWhileReplacing(target);
    ASSERT_FALSE(runs.empty());
    for (const InterruptRun& run : runs) {
        EXPECT_TRUE(run.reachedTheInterrupt) << run.name;
        EXPECT_TRUE(run.endedByTheInterrupt) << run.name;
        EXPECT_EQ(readFile(target), "old") << run.name;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"}) << run.name;
    }
}

// ---- file identity

TEST(OsContractFileIdentity, OneFileUnderAnyNameAndNoOtherFile)
{
    ContractFolder folder;
    const auto file = folder / "image.bin";
    const auto other = folder / "other.bin";
    writeFile(file, bytesOf("same"));
    writeFile(other, bytesOf("same"));
    std::filesystem::create_hard_link(file, folder / "hard-link.bin");
    const std::filesystem::path current = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const struct {
        std::filesystem::path a, b;
        bool same;
    } cases[] = {
        {file, file, true},
        {file, "image.bin", true},
        {file, folder.path() / "." / "image.bin", true},
        {file, folder / "hard-link.bin", true},
        {file, other, false},
        {file, folder / "missing.bin", false},
        {folder / "missing.bin", folder / "missing.bin", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::isSameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
    std::filesystem::current_path(current);
}

TEST(OsContractFileIdentity, OutputsNameOneTargetByAnyRoute)
{
    ContractFolder folder;
    writeFile(folder / "image.bin", bytesOf("same"));
    std::filesystem::create_hard_link(folder / "image.bin", folder / "hard-link.bin");
    std::filesystem::create_directories(folder / "sub");
    const std::filesystem::path current = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const struct {
        std::filesystem::path a, b;
        bool same;
    } cases[] = {
        {folder / "new.bin", folder / "new.bin", true},
        {folder / "new.bin", "new.bin", true},
        {folder / "new.bin", folder / "sub" / ".." / "new.bin", true},
        {folder / "new.bin", folder.path() / "." / "new.bin", true},
        {folder / "image.bin", folder / "hard-link.bin", true},
        {folder / "new.bin", folder / "other.bin", false},
        {folder / "new.bin", folder / "sub" / "new.bin", false},
        {folder / "image.bin", folder / "new.bin", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::namesSameTarget(c.a, c.b), c.same) << c.a << " / " << c.b;
    std::filesystem::current_path(current);
}

// ---- replacing files together

TEST(OsContractReplacing, FilesCommittedTogetherAreReplacedTogetherOrNotAtAll)
{
    ContractFolder folder;
    writeFile(folder / "out.bin", bytesOf("old out"));
    writeFile(folder / "undo.vkp", bytesOf("old undo"));
    {
        os::FileReplacer out(folder / "out.bin");
        os::FileReplacer undo(folder / "undo.vkp");
        out.write("new out");
        undo.write("new undo");
        os::commitTogether({&out, &undo});
    }
    EXPECT_EQ(readFile(folder / "out.bin"), "new out");
    EXPECT_EQ(readFile(folder / "undo.vkp"), "new undo");
    // One of them cannot be renamed (a folder put in its place after it was written): neither file changes, no
    // temporary is left, and the other one failed with its group.
    {
        os::FileReplacer out(folder / "outdir");
        os::FileReplacer undo(folder / "undo.vkp");
        out.write("newer out");
        undo.write("newer undo");
        std::filesystem::create_directories(folder / "outdir");
        EXPECT_EQ(messageOf([&] {
                      os::commitTogether({&out, &undo});
                  }),
                  messages::withPath(messages::kCannotCreate, folder / "outdir"));
        EXPECT_EQ(messageOf([&] { undo.commit(); }), messages::kWriteError);
    }
    EXPECT_EQ(readFile(folder / "undo.vkp"), "new undo");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "outdir"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.bin", "outdir", "undo.vkp"}));
}

// ---- the standard streams

TEST(OsContractStandardStreams, OutputTakesBytesAsTheyAreAndErrorTakesUtf8)
{
    ContractFolder folder;
    {
        const auto redirection = redirectStandardStreams(folder / "out", folder / "err");
        os::standardOutput().write(std::string("a\r\nb\nc\0d", 8));
        os::standardOutput().write("\x80\xFF");
        // The umlaut split over two writes, inside its two bytes.
        os::standardError().write("Datei x kann nicht ge\xC3");
        os::standardError().write(
            "\xB6"
            "ffnet werden\n");
    }
    EXPECT_TRUE(readFile(folder / "out") == std::string("a\r\nb\nc\0d\x80\xFF", 10)) << readFile(folder / "out");
    EXPECT_EQ(readFile(folder / "err"),
              "Datei x kann nicht ge\xC3\xB6"
              "ffnet werden\n");
}

TEST(OsContractStandardStreams, AWriteThatFailsIsTheWriteError)
{
    std::string outMessage, errMessage;
    {
        const auto redirection = refuseStandardStreams();
        outMessage = messageOf([] { os::standardOutput().write("lost"); });
        errMessage = messageOf([] { os::standardError().write("lost\n"); });
    }
    EXPECT_EQ(outMessage, messages::kWriteError);
    EXPECT_EQ(errMessage, messages::kWriteError);
}

// ---- the machine

TEST(OsContractMachine, PhysicalMemoryIsTheMachinesOwn)
{
    // Every machine this runs on has more than 64 MiB and less than 64 TiB.
    const std::uint64_t bytes = os::physicalMemoryBytes();
    EXPECT_GT(bytes, std::uint64_t{64} << 20);
    EXPECT_LT(bytes, std::uint64_t{64} << 40);
}

} // namespace dravik::test::oscontract
