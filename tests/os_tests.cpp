// The operating system's POSIX half: reading an image whole, replacing a file, file identity. Files and file
// systems are made here: FIFOs, sparse files, a tmpfs that fills up (in a private mount namespace, as root).

#include "FullflashFixture.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PlatformError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dravik;
using namespace dravik::test;
namespace fs = std::filesystem;

namespace {

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "dravik_os_tests_" + name; }

// A fresh folder of the test's own.
class Folder {
public:
    explicit Folder(const std::string& name) : m_path(tempPath(name))
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path m_path;
};

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return "(no error)";
}

// Runs body in a child process and returns its wait status; body's return value is the child's exit status.
int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Mounts a tmpfs of the given size on folder, in a mount namespace of this process alone. Empty when it could
// be done, else why not.
std::string mountSmallFileSystem(const fs::path& folder, const char* size)
{
    if (::geteuid() != 0)
        return "needs root to mount a small file system";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "this sandbox forbids a private mount namespace";
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "this sandbox forbids mounting a tmpfs";
    return {};
}

} // namespace

// ---- reading an image

TEST(Loading, FailuresCarryTheExactMessage)
{
    const std::string missing = tempPath("missing.bin");
    const std::string folder = tempPath("folder");
    const std::string fifo = tempPath("fifo");
    std::filesystem::create_directories(folder);
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = tempPath("huge.bin");
    {
        std::ofstream(huge).close();
    }
    std::filesystem::resize_file(huge, std::uintmax_t(2) << 30); // sparse: 2 GiB, no disk used

    const std::pair<std::string, std::string> cases[] = {
        {missing, "Datei " + missing +
                      " kann nicht ge\xC3\xB6"
                      "ffnet werden"},
        {folder, "Datei " + folder +
                     " kann nicht ge\xC3\xB6"
                     "ffnet werden"},
        {fifo, "Datei " + fifo +
                   " kann nicht ge\xC3\xB6"
                   "ffnet werden"},
        {"/dev/zero",
         "Datei /dev/zero kann nicht ge\xC3\xB6"
         "ffnet werden"},
        {huge, "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xC3\xB6glich"},
    };
    for (const auto& [path, message] : cases) {
        try {
            os::readImageFile(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    ::unlink(fifo.c_str());
    ::unlink(huge.c_str());
}

// A file that ends before the size it had when it was opened (sysfs files say 4096 bytes and hold a few).
TEST(Loading, FileShorterThanItsSizeIsAReadError)
{
    const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"};
    for (const char* path : candidates) {
        struct stat status {};
        if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 1000)
            continue;
        try {
            os::readImageFile(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const PlatformError& error) {
            EXPECT_STREQ(error.what(), "Stream-Lesefehler");
        }
        return;
    }
    GTEST_SKIP() << "no sysfs file here that reads shorter than its size";
}

TEST(Loading, ReadsTheWholeFile)
{
    Bytes bytes(3 * kMiB + 17 + (16 << 20));
    std::mt19937 random(7);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    const std::string path = tempPath("whole.bin");
    writeFile(path, bytes);
    const FullflashImage image = os::readImageFile(path);
    ASSERT_EQ(static_cast<std::size_t>(image.size()), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.data()));
    ::unlink(path.c_str());
}

// Where no second thread can be started (a process limit), the image is read by one; nothing aborts.
TEST(Loading, WithoutASecondThreadTheImageIsReadByOne)
{
    const Bytes bytes = randomBytes(17 * kMiB, 11);
    const std::string path = tempPath("threadless.bin");
    writeFile(path, bytes);
    ::chmod(path.c_str(), 0644);
    const int status = inChild([&] {
        // Root is not held to the process limit: be nobody for it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0)
            return 11;
        try {
            const FullflashImage image = os::readImageFile(path);
            return std::equal(bytes.begin(), bytes.end(), image.data()) ? 0 : 12;
        } catch (const PlatformError&) {
            return 13;
        }
    });
    ::unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// A buffer that the address space cannot hold gives the out-of-memory message, not an abort.
TEST(Loading, ABufferThatCannotBeHadIsOutOfMemory)
{
    const std::string path = tempPath("large.bin");
    {
        std::ofstream(path).close();
    }
    fs::resize_file(path, std::uintmax_t(256) << 20); // sparse
    const int status = inChild([&] {
        const rlimit small{rlim_t(160) << 20, rlim_t(160) << 20};
        if (::setrlimit(RLIMIT_AS, &small) != 0)
            return 10;
        const std::string message = messageOf([&] { os::readImageFile(path); });
        return message == messages::kOutOfMemory ? 0 : 11;
    });
    ::unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// ---- replacing a file

TEST(FileReplacer, ReplacesTheWholeFileAndKeepsItsPermissionBits)
{
    Folder folder("replace");
    const fs::path target = folder / "patch.vkp";
    writeFile(target, bytesOf("an old listing that is longer than the new one\r\n"));
    ::chmod(target.c_str(), 0600);
    os::replaceFile(target, "new\r\n");
    EXPECT_EQ(readFile(target), "new\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"});

    // A new file gets the bits any new file gets; nothing written still makes a file.
    const mode_t mask = ::umask(022);
    os::replaceFile(folder / "fresh.vkp", "");
    ::umask(mask);
    EXPECT_EQ(readFile(folder / "fresh.vkp"), "");
    EXPECT_EQ(fs::status(folder / "fresh.vkp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(FileReplacer, ALinkStaysAndTheFileItPointsToIsReplaced)
{
    Folder folder("link");
    fs::create_directories(folder / "real");
    writeFile(folder / "real" / "patch.vkp", bytesOf("old"));
    fs::create_symlink("real/patch.vkp", folder / "link.vkp");
    os::replaceFile(folder / "link.vkp", "new");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.vkp")));
    EXPECT_EQ(readFile(folder / "real" / "patch.vkp"), "new");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.vkp", "real"}));
}

TEST(FileReplacer, ATargetNameOfTheLongestLengthWorks)
{
    Folder folder("long");
    const std::string name(255, 'n');
    writeFile(folder / name, bytesOf("old"));
    os::replaceFile(folder / name, "new");
    EXPECT_EQ(readFile(folder / name), "new");
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
}

TEST(FileReplacer, DevicesAreWrittenInPlace)
{
    os::replaceFile("/dev/null", "listing\r\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(messageOf([] { os::replaceFile("/dev/full", "listing\r\n"); }), messages::kWriteError);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(FileReplacer, FailuresLeaveTheOldFileAndNoTemporary)
{
    Folder folder("failures");
    writeFile(folder / "old.vkp", bytesOf("old\r\n"));
    fs::create_directories(folder / "folder.vkp");
    const struct {
        const char* name;
        fs::path target;
        std::string message;
    } cases[] = {
        {"missing folder", folder / "no" / "such.vkp",
         "Datei " + (folder / "no" / "such.vkp").string() + " kann nicht erstellt werden"},
        {"a folder as the target", folder / "folder.vkp",
         "Datei " + (folder / "folder.vkp").string() + " kann nicht erstellt werden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { os::replaceFile(c.target, "new"); }), c.message) << c.name;
        EXPECT_EQ(readFile(folder / "old.vkp"), "old\r\n") << c.name;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder.vkp", "old.vkp"})) << c.name;
    }

    // Written but never committed: the old file stays and the temporary goes.
    {
        os::FileReplacer file(folder / "old.vkp");
        file.write("half of a listing");
    }
    EXPECT_EQ(readFile(folder / "old.vkp"), "old\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder.vkp", "old.vkp"}));
}

// A full file system: the write fails, the old file survives whole, the temporary goes, and the failure says so.
// Small listings (the usual case) too: the failure is found before anything is renamed.
TEST(FileReplacer, AFullFileSystemKeepsTheOldFile)
{
    Folder folder("full");
    const std::string refused = mountSmallFileSystem(folder.path(), "64k");
    if (!refused.empty())
        GTEST_SKIP() << refused;
    writeFile(folder / "old.vkp", bytesOf("old\r\n"));
    {
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    for (const std::size_t size : {std::size_t(100), std::size_t(200000)}) {
        const std::string message = messageOf([&] { os::replaceFile(folder / "old.vkp", std::string(size, 'n')); });
        EXPECT_EQ(message, messages::kWriteError) << size;
        EXPECT_EQ(readFile(folder / "old.vkp"), "old\r\n") << size;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"filler", "old.vkp"})) << size;
    }
    ::umount(folder.path().c_str());
}

// A signal while a file is written removes its temporary before the process ends with that signal.
TEST(FileReplacer, InterruptRemovesTheTemporary)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Folder folder("signal");
        writeFile(folder / "out.vkp", bytesOf("old"));
        const int status = inChild([&] {
            os::removeTemporariesOnInterrupt();
            os::FileReplacer file(folder / "out.vkp");
            file.write(std::string(1 << 20, 'x'));
            ::raise(signal);
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << signal;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out.vkp"}) << signal;
        EXPECT_EQ(readFile(folder / "out.vkp"), "old") << signal;
    }
}

// ---- file identity

TEST(FileIdentity, SameFileThroughLinksAndOtherSpellings)
{
    Folder folder("identity");
    writeFile(folder / "a.bin", bytesOf("a"));
    writeFile(folder / "b.bin", bytesOf("a"));
    fs::create_symlink("a.bin", folder / "soft.bin");
    fs::create_hard_link(folder / "a.bin", folder / "hard.bin");
    EXPECT_TRUE(os::isSameFile(folder / "a.bin", folder / "soft.bin"));
    EXPECT_TRUE(os::isSameFile(folder / "a.bin", folder / "hard.bin"));
    EXPECT_TRUE(os::isSameFile(folder / "a.bin", folder.path() / "." / "a.bin"));
    EXPECT_FALSE(os::isSameFile(folder / "a.bin", folder / "b.bin"));
    EXPECT_FALSE(os::isSameFile(folder / "a.bin", folder / "missing.bin"));
}
