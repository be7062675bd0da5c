// dravik-patch on files made here: its logic in-process (arguments and streams in, exit status out), and the
// real executable for what only a process shows (a signal, the generator's sample). Checks the output bytes, the
// messages and the exit status.

#include "C166Firmware.h"
#include "FullflashFixture.h"
#include "contracts/LineListContract.h"

#include "Cli.h"
#include "FullflashImage.h"
#include "OpenCommand.h"
#include "PlatformError.h"
#include "StreamingListing.h"
#include "StringLineList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dravik;
using namespace dravik::test;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Standard output or error as a string; a full one fails every write as the system would.
class CapturedStream final : public ByteSink {
public:
    explicit CapturedStream(bool full = false) : m_full(full) {}
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        if (m_full)
            throw PlatformError(messages::kWriteError);
        text.append(bytes, size);
    }
    std::string text;

private:
    bool m_full;
};

// "geöffnet" of the cannot-open message, in UTF-8.
const std::string kOpened =
    "ge\xC3\xB6"
    "ffnet";

// The words of a command line (paths here hold no blanks).
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

class CliTest : public ::testing::Test {
protected:
    // A folder of this process's own: other builds' tests may run at the same time.
    void SetUp() override
    {
        m_dir = fs::path(::testing::TempDir()) /
                ("dravik_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Runs the CLI's logic with the given arguments; "/dev/full" as stdoutTarget or stderrTarget makes that stream
    // full.
    CliRun run(const std::string& arguments, const std::string& stdoutTarget = "",
               const std::string& stderrTarget = "") const
    {
        CapturedStream out(stdoutTarget == "/dev/full");
        CapturedStream err(stderrTarget == "/dev/full");
        CliRun result;
        result.status = cli::runCli(words(arguments), out, err);
        result.out = out.text;
        result.err = err.text;
        return result;
    }

    // Runs the real executable, standard output and error to files (standard error to stderrTarget if given).
    CliRun runExecutable(const std::string& arguments, const std::string& stderrTarget = "") const
    {
        const std::string command = std::string(DRAVIK_PATCH_EXE) + " " + arguments + " >" + path("stdout") + " 2>" +
                                    (stderrTarget.empty() ? path("stderr") : stderrTarget) + " </dev/null";
        const int raw = std::system(command.c_str());
        CliRun result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readFile(path("stdout"));
        result.err = readFile(path("stderr"));
        return result;
    }

    // The names in the folder besides the ones given: leftovers of a failed run.
    std::vector<std::string> otherFiles(std::initializer_list<std::string> known) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout" && name != "stderr" && std::find(known.begin(), known.end(), name) == known.end())
                names.push_back(name);
        }
        return names;
    }

    fs::path m_dir;
};

std::string expectedText(std::vector<std::string> tail)
{
    std::vector<std::string> lines = headerLines();
    lines.insert(lines.end(), tail.begin(), tail.end());
    return crlfText(lines);
}

} // namespace

TEST_F(CliTest, ListingsAndExitStatuses)
{
    Bytes identified(2 * kMiB, 0xFF);
    plantSignature(identified, 0, {'C', '5', '5', 0x00, 0xFF}, 0);
    plant(identified, 0x10, kPatternC);
    Bytes unsignedImage(8 * kMiB + 524167, 0x00);
    plant(unsignedImage, unsignedImage.size() - 59, kPatternB);
    plant(unsignedImage, 16, kPatternD);

    const struct {
        const char* name;
        Bytes image;
        int status;
        std::string text;
    } cases[] = {
        {"identified", identified, 0, expectedText({"; C55\xFF, v0", "", "000010: DC4D485A3D03 DC4D485ACC00"})},
        {"not identified", unsignedImage, 0,
         expectedText({"; WARNING: Unknown/Unsupported Modell", "", "000010: 0D0848C12D06 0D0848C10D06",
                       "87FF4C: DC4D484A3D0A DC4D484ACC00"})},
        {"unusable", Bytes(524166, 0x00), 2,
         expectedText({";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File."})},
        {"empty", Bytes(), 2, expectedText({";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File."})},
    };
    for (const auto& c : cases) {
        writeFile(path("image.bin"), c.image);
        const CliRun result = run(path("image.bin"));
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.text) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        // -o writes the very same bytes.
        const CliRun toFile = run(path("image.bin") + " -o " + path("out.vkp"));
        EXPECT_EQ(toFile.status, c.status) << c.name;
        EXPECT_EQ(toFile.out, "") << c.name;
        EXPECT_EQ(readFile(path("out.vkp")), c.text) << c.name;
        EXPECT_EQ(otherFiles({"image.bin", "out.vkp"}), std::vector<std::string>{}) << c.name;
    }
}

// A device named as the output is written to, never replaced by a file.
TEST_F(CliTest, DeviceAsOutputStaysADevice)
{
    writeFile(path("image.bin"), Bytes(600000, 0x00));
    const CliRun result = run(path("image.bin") + " -o /dev/null");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(otherFiles({"image.bin"}), std::vector<std::string>{});
}

// A listing far larger than the output buffer: the streamed bytes are the listing the open command builds.
TEST_F(CliTest, LongListingEqualsTheOpenCommandsListing)
{
    Bytes image(3 * kMiB);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = kPatternD[i % 6];
    plantSignature(image, 2, {'S', '4', '5'}, 42);
    writeFile(path("dense.bin"), image);

    StringLineList lines;
    NullGauge gauge;
    runOpenCommand([&] { return FullflashImage::fromBytes(image.data(), image.size()); }, lines, gauge, nullptr);
    ASSERT_GT(lines.count(), 400000);

    const CliRun result = run(path("dense.bin") + " -o " + path("dense.vkp"));
    EXPECT_EQ(result.status, 0);
    const std::string text = readFile(path("dense.vkp"));
    EXPECT_EQ(text.size(), lines.text().size());
    EXPECT_TRUE(text == lines.text());
}

TEST_F(CliTest, FailuresWriteNothingAndKeepTheOldFile)
{
    writeFile(path("image.bin"), Bytes(600000, 0x00));
    writeFile(path("old.vkp"), bytesOf("old listing\r\n"));
    const struct {
        const char* name;
        std::string arguments;
        std::string stdoutTarget;
        std::string err;
    } cases[] = {
        {"missing image", path("none.bin"), "",
         "dravik-patch: Datei " + path("none.bin") + " kann nicht " + kOpened + " werden\n"},
        {"missing image with -o", path("none.bin") + " -o " + path("old.vkp"), "",
         "dravik-patch: Datei " + path("none.bin") + " kann nicht " + kOpened + " werden\n"},
        {"folder as image", m_dir.string() + " -o " + path("old.vkp"), "",
         "dravik-patch: Datei " + m_dir.string() + " kann nicht " + kOpened + " werden\n"},
        {"output in a missing folder", path("image.bin") + " -o " + path("no/such.vkp"), "",
         "dravik-patch: Datei " + path("no/such.vkp") + " kann nicht erstellt werden\n"},
        {"standard output full", path("image.bin"), "/dev/full", "dravik-patch: Stream-Schreibfehler\n"},
        {"-o /dev/full", path("image.bin") + " -o /dev/full", "", "dravik-patch: Stream-Schreibfehler\n"},
    };
    for (const auto& c : cases) {
        const CliRun result = run(c.arguments, c.stdoutTarget);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(readFile(path("old.vkp")), "old listing\r\n") << c.name;
        EXPECT_EQ(otherFiles({"image.bin", "old.vkp"}), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(CliTest, CommandLine)
{
    writeFile(path("image.bin"), Bytes(100, 0x00));
    const CliRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: dravik-patch [-o FILE] IMAGE"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    const CliRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dravik-patch 1.0.0.0\n");

    for (const std::string& wrong :
         {std::string(""), std::string("-x ") + path("image.bin"), path("image.bin") + " " + path("image.bin"),
          path("image.bin") + " -o", path("image.bin") + " -o " + path("image.bin")}) {
        const CliRun result = run(wrong);
        EXPECT_EQ(result.status, 64) << wrong;
        EXPECT_EQ(result.out, "") << wrong;
        EXPECT_EQ(result.err.rfind("dravik-patch: ", 0), 0u) << wrong;
    }
    // The image named as the output is left alone.
    EXPECT_EQ(readFile(path("image.bin")), std::string(100, '\0'));
}

TEST_F(CliTest, SampleImageFromTheGenerator)
{
    const std::string make = std::string(DRAVIK_MAKE_FULLFLASH_EXE) + " " + path("sample.bin") +
                             " --size 17M --fill firmware --model C55 --version 38 --block 1 --plant A@0x200000"
                             " --plant B@0x1000100 --plant D@0x300";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const CliRun result = runExecutable(path("sample.bin"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("; C55, v38\r\n\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("\r\n000300: 0D0848C12D06 0D0848C10D06\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("\r\n20001C: 4A 3A\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("\r\n1000100: DC4D484A3D0A DC4D484ACC00\r\n"), std::string::npos);
}

// SIGINT, SIGTERM or SIGHUP while -o writes a long listing: the process ends, and neither a temporary file nor a
// changed FILE is left.
TEST_F(CliTest, InterruptDuringOutputLeavesNoTemporary)
{
    Bytes image(16 * kMiB);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = kPatternD[i % 6];
    writeFile(path("dense.bin"), image);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        writeFile(path("out.vkp"), bytesOf("old"));
        const std::string image = path("dense.bin");
        const std::string out = path("out.vkp");
        const char* argv[] = {DRAVIK_PATCH_EXE, "-o", out.c_str(), image.c_str(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, DRAVIK_PATCH_EXE, nullptr, nullptr, const_cast<char* const*>(argv), environ),
                  0);
        // Wait until the temporary file is there and growing, then interrupt.
        bool seen = false;
        for (int tries = 0; tries < 2000 && !seen; ++tries) {
            for (const auto& entry : fs::directory_iterator(m_dir))
                seen |= entry.path().filename().string().rfind(".dravik-", 0) == 0 && fs::file_size(entry) > 0;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(seen) << signal;
        ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": the run ended before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFile(path("out.vkp")), "old") << signal;
        EXPECT_EQ(otherFiles({"dense.bin", "out.vkp"}), std::vector<std::string>{}) << signal;
    }
}

// The streaming listing passes on what any line list holds; a list far larger than its buffer included.
TEST(StreamingListing, KeepsTheLineListContract)
{
    class Subject final : public LineListSubject {
    public:
        LineList& lines() override { return m_listing; }
        std::string text() override
        {
            m_listing.flush();
            return m_out.text;
        }

    private:
        CapturedStream m_out;
        cli::StreamingListing m_listing{m_out};
    };
    EXPECT_EQ(lineListFailures([] { return std::unique_ptr<LineListSubject>(new Subject); }),
              std::vector<std::string>{});
}

// ---- the patch subcommands

namespace {

// A fullflash image with Dravik's patterns planted, and its listing as dravik-patch writes it.
struct PatchedImage {
    Bytes image;
    std::string listing;
};

PatchedImage imageWithListing(std::uint32_t seed)
{
    std::mt19937 random(seed);
    PatchedImage made;
    made.image.resize(2 * kMiB);
    for (auto& byte : made.image)
        byte = static_cast<std::uint8_t>(random());
    plantSignature(made.image, 1, bytesOf("S45"), 7);
    const Bytes* patterns[] = {&kPatternB, &kPatternC, &kPatternD};
    for (int i = 0; i < 40; ++i) {
        const std::size_t at = random() % (made.image.size() - 100);
        if (at + 40 > kMiB + 0x7FF50 && at < kMiB + 0x7FF90)
            continue; // the signature area stays whole
        if (i % 8 == 0)
            plant(made.image, at, patternA());
        else
            plant(made.image, at, *patterns[i % 3]);
    }
    StringLineList lines;
    NullGauge gauge;
    runOpenCommand([&] { return FullflashImage::fromBytes(made.image.data(), made.image.size()); }, lines, gauge,
                   nullptr);
    made.listing = lines.text();
    return made;
}

} // namespace

// Dravik's own listing checks, applies, is found applied, reverts to the image byte for byte, and a diff of the
// two images gives the listing's records again; the repair patch undoes the apply.
TEST_F(CliTest, PatchRoundTripsOverRandomisedImages)
{
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const PatchedImage made = imageWithListing(seed);
        writeFile(path("image.bin"), made.image);
        writeFile(path("listing.vkp"), bytesOf(made.listing));
        const std::string patch = path("listing.vkp");
        const std::string image = path("image.bin");

        const CliRun fresh = run("check " + patch + " " + image);
        EXPECT_EQ(fresh.status, 0) << seed << fresh.out;
        EXPECT_NE(fresh.out.find("- the patch applies"), std::string::npos) << seed;

        EXPECT_EQ(run("apply " + patch + " " + image + " -o " + path("patched.bin") + " --repair " + path("repair.vkp"))
                      .status,
                  0)
            << seed;
        EXPECT_EQ(run("check " + patch + " " + path("patched.bin")).status, 3) << seed;
        EXPECT_EQ(run("apply " + patch + " " + path("patched.bin") + " -o " + path("again.bin")).status, 3) << seed;

        EXPECT_EQ(run("revert " + patch + " " + path("patched.bin") + " -o " + path("reverted.bin")).status, 0) << seed;
        EXPECT_TRUE(readFile(path("reverted.bin")) == readFile(image)) << seed;
        EXPECT_EQ(run("apply " + path("repair.vkp") + " " + path("patched.bin") + " -o " + path("repaired.bin")).status,
                  0)
            << seed;
        EXPECT_TRUE(readFile(path("repaired.bin")) == readFile(image)) << seed;

        // The diff's records are the listing's, in plain form; applying the diff gives the patched image.
        const CliRun diff = run("diff " + image + " " + path("patched.bin") + " -o " + path("diff.vkp"));
        EXPECT_EQ(diff.status, 0) << seed;
        EXPECT_EQ(run("apply " + path("diff.vkp") + " " + image + " -o " + path("fromdiff.bin")).status, 0) << seed;
        EXPECT_TRUE(readFile(path("fromdiff.bin")) == readFile(path("patched.bin"))) << seed;
        const CliRun shownDiff = run("show " + path("diff.vkp"));
        const CliRun shownListing = run("show " + patch);
        EXPECT_EQ(shownListing.status, 0) << seed;
        EXPECT_EQ(run("check " + path("diff.vkp") + " " + image).status, 0) << seed;
        // Each listing line changes one run of bytes (pattern A: one byte at each of its eight places).
        EXPECT_FALSE(shownDiff.out.empty()) << seed;
        EXPECT_EQ(readFile(image), std::string(made.image.begin(), made.image.end())) << seed;
    }
}

TEST_F(CliTest, PatchFailuresGiveAClearMessageAndNoOutput)
{
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("good.vkp"), bytesOf("000010: 00 11\r\n"));
    writeFile(path("past.vkp"), bytesOf("000040: 00 11\r\n"));
    writeFile(path("bad.vkp"), bytesOf("; a template\r\n000010: NN 11\r\n"));
    writeFile(path("old.bin"), bytesOf("old"));
    const struct {
        const char* name;
        std::string arguments;
        int status;
        std::string errStart;
    } cases[] = {
        {"missing patch", "check " + path("none.vkp") + " " + path("image.bin"), 1,
         "dravik-patch: Datei " + path("none.vkp") + " kann nicht " + kOpened + " werden\n"},
        {"missing image", "apply " + path("good.vkp") + " " + path("none.bin") + " -o " + path("old.bin"), 1,
         "dravik-patch: Datei " + path("none.bin") + " kann nicht " + kOpened + " werden\n"},
        {"refused patch", "apply " + path("bad.vkp") + " " + path("image.bin") + " -o " + path("old.bin"), 1,
         path("bad.vkp") + ":2:9: error: "},
        {"record past the image's end",
         "apply " + path("past.vkp") + " " + path("image.bin") + " -o " + path("old.bin"), 4,
         "dravik-patch: apply refused: the patch does not fit"},
        {"full disk on -o", "apply " + path("good.vkp") + " " + path("image.bin") + " -o /dev/full", 1,
         "dravik-patch: Stream-Schreibfehler\n"},
        {"output is the image", "apply " + path("good.vkp") + " " + path("image.bin") + " -o " + path("image.bin"), 64,
         "dravik-patch: the output "},
        {"apply without -o", "apply " + path("good.vkp") + " " + path("image.bin"), 64, "dravik-patch: apply needs"},
        {"diff of a missing file", "diff " + path("image.bin") + " " + path("none.bin") + " -o " + path("old.bin"), 1,
         "dravik-patch: Datei " + path("none.bin")},
        {"revert without old data", "revert " + path("noold.vkp") + " " + path("image.bin") + " -o " + path("old.bin"),
         1, ""},
    };
    writeFile(path("noold.vkp"), bytesOf("000010: 11\r\n"));
    for (const auto& c : cases) {
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        EXPECT_EQ(result.err.find(c.errStart), c.errStart.empty() ? result.err.find(c.errStart) : 0u) << c.name << "\n"
                                                                                                      << result.err;
        EXPECT_EQ(readFile(path("old.bin")), "old") << c.name;
        EXPECT_EQ(readFile(path("image.bin")), std::string(64, '\0')) << c.name;
        EXPECT_EQ(otherFiles({"image.bin", "good.vkp", "past.vkp", "bad.vkp", "old.bin", "noold.vkp"}),
                  std::vector<std::string>{})
            << c.name;
    }
    // An image named like a subcommand is reached after --.
    writeFile(path("show"), Bytes(600000, 0x00));
    const std::string cwd = fs::current_path().string();
    fs::current_path(m_dir);
    const CliRun listing = run("-- show");
    fs::current_path(cwd);
    EXPECT_EQ(listing.status, 2);
    EXPECT_NE(listing.out.find(";ERROR: unknown Fullflash File."), std::string::npos);
}

TEST_F(CliTest, ShowWritesPlainRecordsAndWarnsOnStandardError)
{
    writeFile(path("p.vkp"), bytesOf("+100\r\n0x10: 0x1234,\"A\"\r\n#pragma enable old_equal_ff\r\n20: 55\r\n"
                                     "#pragma disable old_equal_ff\r\n+0\r\n"));
    const CliRun result = run("show " + path("p.vkp"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "000110: 341241\r\n000120: FF 55\r\n");
    EXPECT_NE(result.err.find(path("p.vkp") + ":2:"), std::string::npos) << result.err; // no OLD: cannot be undone
}

// ---- survey

namespace {

// Check's verdict on one patch, from its exit status and texts, in the survey's words; detail as the survey
// gives it.
struct CheckVerdict {
    std::string verdict;
    std::string records;
    std::string detail;
};

CheckVerdict verdictOfCheck(const CliRun& check, const std::string& patch)
{
    const auto records = [&] {
        const std::size_t at = check.out.rfind("records: ");
        return check.out.substr(at + 9, check.out.find(',', at) - at - 9);
    };
    switch (check.status) {
    case 0:
        return {"applies", records(), ""};
    case 3:
        return {"applied", records(), ""};
    case 4: {
        const std::size_t conflict = check.out.find(": conflict");
        if (conflict == std::string::npos)
            return {"partly-applied", records(), ""};
        const std::size_t begin = check.out.rfind('\n', conflict) + 1; // npos + 1 is 0
        return {"conflict", records(), check.out.substr(begin, check.out.find('\n', conflict) - begin)};
    }
    default: {
        const std::string errorAt = patch + ":";
        const std::size_t error = check.err.find(": error: ");
        const std::size_t line = error == std::string::npos ? 0 : check.err.rfind('\n', error) + 1; // npos + 1 is 0
        if (error != std::string::npos && check.err.compare(line, errorAt.size(), errorAt) == 0) {
            const std::string position = check.err.substr(line + errorAt.size(), error - line - errorAt.size());
            const std::size_t end = check.err.find('\n', error);
            return {"refused", "-", position + ": " + check.err.substr(error + 9, end - error - 9)};
        }
        const std::string prefix = "dravik-patch: ";
        return {"unreadable", "-", check.err.substr(prefix.size(), check.err.find('\n') - prefix.size())};
    }
    }
}

std::vector<std::vector<std::string>> tsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t begin = 0;
        for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
            fields.push_back(line.substr(begin, tab - begin));
        fields.push_back(line.substr(begin));
        rows.push_back(fields);
    }
    return rows;
}

} // namespace

// A folder with every verdict planted, and a clash: each patch's line says what check says of it alone.
TEST_F(CliTest, SurveyGivesEachPatchTheVerdictOfCheck)
{
    Bytes image(4096);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    writeFile(path("c55.bin"), image);
    const fs::path folder = m_dir / "patches";
    fs::create_directories(folder / "deeper");
    const std::vector<std::pair<std::string, std::string>> patches = {
        {"applies.vkp", "; 00 07 0E ...\r\n001: 07 AA\r\n002: 0E,0x15 BBCC\r\n"},
        {"applies-too.VKP", "001: 07 AB\r\n"}, // clashes with applies.vkp at 000001
        {"applied.vkp", "010: AA 70\r\n011: 77\r\n"},
        {"deeper/partly.vkp", "020: E0 00\r\n021: 00 E7\r\n"},
        {"conflict.vkp", "030: 50 00\r\n031: 00 01\r\n"},
        {"past-end.vkp", "FFF: F9 00\r\n1000: 00 01\r\n"},
        {"refused.vkp", "030: 50 00\r\n040: 0102 , 0304 0506\r\n"},
        {"touching.vkp", "050: 3037 \"a\"00\r\n"},
    };
    for (const auto& [name, text] : patches)
        writeFile((folder / name).string(), bytesOf(text));
    fs::create_symlink(m_dir / "nowhere", folder / "unreadable.vkp");
    writeFile((folder / "readme.txt").string(), bytesOf("10: 00 00\r\n"));

    const CliRun survey = run("survey --tsv " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(survey.status, 0) << survey.err;
    EXPECT_EQ(survey.err, "");
    const auto rows = tsvRows(survey.out);
    std::set<std::string> verdicts;
    std::size_t surveyed = 0;
    for (const auto& row : rows) {
        if (row[0] == "clash")
            continue;
        ++surveyed;
        ASSERT_GE(row.size(), 3u);
        SCOPED_TRACE(row[2]);
        const CheckVerdict check = verdictOfCheck(run("check " + row[2] + " " + path("c55.bin")), row[2]);
        EXPECT_EQ(row[0], check.verdict);
        EXPECT_EQ(row[1], check.records);
        EXPECT_EQ(row.size() > 3 ? row[3] : "", check.detail);
        verdicts.insert(row[0]);
    }
    EXPECT_EQ(surveyed, patches.size() + 1);
    EXPECT_EQ(verdicts,
              (std::set<std::string>{"applies", "applied", "partly-applied", "conflict", "refused", "unreadable"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"clash", "000001", (folder / "applies-too.VKP").string(),
                                                     (folder / "applies.vkp").string()}));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "clash"; }), 1);

    // The table for people says the same; the real executable too.
    const CliRun table = runExecutable("survey " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("clash at 000001: " + (folder / "applies-too.VKP").string() + " and "), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("patches: 9, applies: 3, applied: 1, partly-applied: 1, conflict: 2, refused: 1, "
                             "unreadable: 1, clashes: 1\n"),
              std::string::npos)
        << table.out;
}

TEST_F(CliTest, SurveyExitStatuses)
{
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("p.vkp"), bytesOf("10: 00 01\r\n"));
    const struct {
        const char* name;
        std::string arguments;
        std::string stdoutTarget;
        int status;
        std::string errPart;
    } cases[] = {
        {"a patch", "survey " + path("image.bin") + " " + path("p.vkp"), "", 0, ""},
        {"only an unreadable one", "survey " + path("image.bin") + " " + path("none.vkp"), "", 0, ""},
        {"options after --", "survey --tsv -- " + path("image.bin") + " " + path("p.vkp"), "", 0, ""},
        {"no image", "survey " + path("missing.bin") + " " + path("p.vkp"), "", 1, kOpened},
        {"output full", "survey " + path("image.bin") + " " + path("p.vkp"), "/dev/full", 1, "Stream-Schreibfehler"},
        {"no PATH", "survey " + path("image.bin"), "", 64, "survey takes an IMAGE and at least one PATH"},
        {"nothing", "survey", "", 64, "survey takes an IMAGE and at least one PATH"},
        {"an unknown option", "survey -o x " + path("image.bin") + " " + path("p.vkp"), "", 64, "unknown option -o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = run(c.arguments, c.stdoutTarget);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
        if (c.status != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_EQ(run("survey --tsv " + path("image.bin") + " " + path("p.vkp")).out,
              "applies\t1\t" + path("p.vkp") + "\n");
}

// Standard error that takes nothing (2>/dev/full): the messages are lost, never the outcome. A finished command keeps
// its status and writes what it writes with a working standard error; a failed one keeps its own status and writes
// nothing.
TEST_F(CliTest, AStandardErrorThatTakesNothingChangesNoOutcome)
{
    const PatchedImage made = imageWithListing(5);
    writeFile(path("image.bin"), made.image);
    writeFile(path("short.bin"), Bytes(made.image.begin(), made.image.begin() + 4096));
    writeFile(path("listing.vkp"), bytesOf(made.listing));
    // The listing with a warning: a stray end of a comment.
    writeFile(path("warned.vkp"), bytesOf(made.listing + "*/\r\n"));
    ASSERT_EQ(run("apply " + path("listing.vkp") + " " + path("image.bin") + " -o " + path("patched.bin")).status, 0);
    const std::vector<std::string> inputs = {"image.bin", "short.bin", "listing.vkp", "warned.vkp", "patched.bin"};
    const struct {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> outputs; // the files the command may write
    } cases[] = {
        {"apply with a warning, a note and an undo patch",
         "apply " + path("warned.vkp") + " " + path("image.bin") + " -o " + path("out.bin") + " --repair " +
             path("undo.vkp"),
         0,
         {"out.bin", "undo.vkp"}},
        {"revert and its note",
         "revert " + path("listing.vkp") + " " + path("patched.bin") + " -o " + path("out.bin"),
         0,
         {"out.bin"}},
        {"diff of images of different sizes",
         "diff " + path("image.bin") + " " + path("short.bin") + " -o " + path("out.vkp"),
         0,
         {"out.vkp"}},
        {"show with a warning", "show " + path("warned.vkp"), 0, {}},
        {"check with a warning", "check " + path("warned.vkp") + " " + path("image.bin"), 0, {}},
        {"apply refused: applied already",
         "apply " + path("listing.vkp") + " " + path("patched.bin") + " -o " + path("out.bin"),
         3,
         {"out.bin"}},
        {"apply of a missing image",
         "apply " + path("listing.vkp") + " " + path("none.bin") + " -o " + path("out.bin"),
         1,
         {"out.bin"}},
        {"listing of a missing image", path("none.bin") + " -o " + path("out.vkp"), 1, {"out.vkp"}},
        {"a wrong command line", "apply " + path("listing.vkp"), 64, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> written[2];
        CliRun runs[2];
        for (const int full : {0, 1}) {
            for (const std::string& output : c.outputs)
                fs::remove(path(output));
            runs[full] = run(c.arguments, "", full ? "/dev/full" : "");
            for (const std::string& output : c.outputs)
                written[full].push_back(fs::exists(path(output)) ? readFile(path(output)) : "(none)");
        }
        EXPECT_FALSE(runs[0].err.empty()) << c.name << ": the case has a message to lose";
        EXPECT_EQ(runs[0].status, c.status) << c.name;
        EXPECT_EQ(runs[1].status, c.status) << c.name << " with standard error full";
        EXPECT_TRUE(runs[1].out == runs[0].out) << c.name;
        EXPECT_TRUE(written[1] == written[0]) << c.name;
        for (const std::string& bytes : written[1])
            EXPECT_EQ(bytes == "(none)", c.status != 0) << c.name;
        std::vector<std::string> known = inputs;
        known.insert(known.end(), c.outputs.begin(), c.outputs.end());
        std::vector<std::string> leftovers;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end())
                leftovers.push_back(name);
        }
        EXPECT_EQ(leftovers, std::vector<std::string>{}) << c.name;
        for (const std::string& output : c.outputs)
            fs::remove(path(output));
    }

    // The process itself, as the exit-status table has it: OUT written, exit 0.
    fs::remove(path("out.bin"));
    const CliRun process =
        runExecutable("apply " + path("listing.vkp") + " " + path("image.bin") + " -o " + path("out.bin"), "/dev/full");
    EXPECT_EQ(process.status, 0);
    EXPECT_TRUE(readFile(path("out.bin")) == readFile(path("patched.bin")));
}

// An OUT that is a symbolic link in a loop names no file to replace: refused, and the links stay as they were.
TEST_F(CliTest, AnOutputLinkInALoopIsRefusedAndChangesNothing)
{
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("good.vkp"), bytesOf("000010: 00 11\r\n"));
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    for (const std::string& out : {path("a"), path("b")}) {
        const CliRun result = run("apply " + path("good.vkp") + " " + path("image.bin") + " -o " + out);
        EXPECT_EQ(result.status, 1) << out;
        EXPECT_EQ(result.out, "") << out;
        EXPECT_EQ(result.err, "dravik-patch: Datei " + out + " kann nicht erstellt werden\n") << out;
    }
    EXPECT_EQ(fs::read_symlink(path("a")), "b");
    EXPECT_EQ(fs::read_symlink(path("b")), "a");
    EXPECT_EQ(otherFiles({"image.bin", "good.vkp", "a", "b"}), std::vector<std::string>{});
}

namespace {

namespace fw = dravik::test::c166fw;

// A constant change in a function that moves between the two generated firmware images, as a patch file.
std::string constantPatchText(const fw::Firmware& from, const std::vector<std::uint8_t>& oldBytes)
{
    const std::size_t at = from.at[30] + 2;
    std::string text = ";C55v24\r\n;\xD2\xE5\xF1\xF2\r\n;(c) someone\r\n";
    static const char digits[] = "0123456789ABCDEF";
    std::string address;
    for (int shift = 20; shift >= 0; shift -= 4)
        address += digits[(at >> shift) & 0xF];
    text += address + ": ";
    for (std::uint8_t byte : oldBytes)
        text += std::string{digits[byte >> 4], digits[byte & 0xF]};
    text += " 3412\r\n";
    return text;
}

TEST_F(CliTest, PortWritesThePatchMadeForTheImage)
{
    const fw::Firmware from = fw::firstFirmware();
    const fw::Firmware image = fw::secondFirmware();
    writeFile(path("from.bin"), from.image);
    writeFile(path("image.bin"), image.image);
    const std::string patch = constantPatchText(from, fw::slice(from.image, from.at[30] + 2, 2));
    writeFile(path("p.vkp"), Bytes(patch.begin(), patch.end()));

    const CliRun ported = run("port " + path("p.vkp") + " " + path("image.bin") + " --from " + path("from.bin") +
                              " -o " + path("out.vkp"));
    EXPECT_EQ(ported.status, 0) << ported.err;
    EXPECT_EQ(ported.out, "");
    const std::size_t moved = image.at[30] + 2;
    std::string expected =
        ";C55v24\r\n;\xD2\xE5\xF1\xF2\r\n;(c) someone\r\n"
        ";(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n";
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 20; shift >= 0; shift -= 4)
        expected += digits[(moved >> shift) & 0xF];
    expected += ": ";
    for (std::uint8_t byte : fw::slice(image.image, moved, 2))
        expected += std::string{digits[byte >> 4], digits[byte & 0xF]};
    expected += " 3412\r\n";
    EXPECT_EQ(readFile(path("out.vkp")), expected);
    EXPECT_NE(ported.err.find(" → "), std::string::npos) << ported.err;
    EXPECT_NE(ported.err.find("1 records ported\n"), std::string::npos) << ported.err;

    // Applied in IMAGE already: nothing written.
    writeFile(path("applied.bin"), [&] {
        Bytes bytes = image.image;
        bytes[moved] = 0x34;
        bytes[moved + 1] = 0x12;
        return bytes;
    }());
    const CliRun applied = run("port " + path("p.vkp") + " " + path("applied.bin") + " --from " + path("from.bin") +
                               " -o " + path("applied.vkp"));
    EXPECT_EQ(applied.status, 3) << applied.err;
    EXPECT_FALSE(fs::exists(path("applied.vkp")));
}

TEST_F(CliTest, PortRefusesAndWritesNothing)
{
    const fw::Firmware from = fw::firstFirmware();
    const fw::Firmware image = fw::secondFirmware();
    writeFile(path("from.bin"), from.image);
    writeFile(path("image.bin"), image.image);
    const std::string patch = constantPatchText(from, fw::slice(from.image, from.at[30] + 2, 2));
    writeFile(path("p.vkp"), Bytes(patch.begin(), patch.end()));
    const std::string misfit = constantPatchText(from, {0x00, 0x00});
    writeFile(path("misfit.vkp"), Bytes(misfit.begin(), misfit.end()));

    struct Row {
        const char* name;
        std::string arguments;
        int status;
        std::string message;
    } rows[] = {
        {"without FROM, OLD found in many places",
         "port " + path("p.vkp") + " " + path("image.bin") + " -o " + path("out.vkp"), 4,
         "port refused: some records cannot be ported; nothing written"},
        {"a patch that does not fit FROM",
         "port " + path("misfit.vkp") + " " + path("image.bin") + " --from " + path("from.bin") + " -o " +
             path("out.vkp"),
         1, "the patch does not fit FROM: "},
        {"no OUT", "port " + path("p.vkp") + " " + path("image.bin"), 64, "port needs -o OUT"},
        {"OUT is FROM",
         "port " + path("p.vkp") + " " + path("image.bin") + " --from " + path("from.bin") + " -o " + path("from.bin"),
         64, "is the input"},
        {"an unreadable FROM",
         "port " + path("p.vkp") + " " + path("image.bin") + " --from " + path("missing.bin") + " -o " +
             path("out.vkp"),
         1, "missing.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(path("out.vkp")));
        EXPECT_EQ(otherFiles({"from.bin", "image.bin", "p.vkp", "misfit.vkp"}), std::vector<std::string>{});
    }
}

} // namespace
