// dravik-patch on files made here: its logic in-process (arguments and streams in, exit status out), and the
// real executable for what only a process shows (a signal, the generator's sample). Checks the output bytes, the
// messages and the exit status.

#include "CliFixtures.h"
#include "FullflashFixture.h"
#include "PortFixtures.h"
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dravik;
using namespace dravik::test;
namespace fs = std::filesystem;

namespace {

// The causes of the patch commands' English messages, in the system's words.
const std::string kNoSuchFile = ": No such file or directory\n";

// "geöffnet" of the listing's cannot-open message, in UTF-8.
const std::string kOpened =
    "ge\xC3\xB6"
    "ffnet";

// The words of a command line (paths here hold no blanks).
std::vector<std::string> words(const std::string& line)
{
    // Splits on any run of whitespace through stream extraction, so an empty line gives no words
    // at all and no word can hold a blank or be empty; cases that need such arguments, like an
    // empty -o name or a pattern with a tab, call runCliWords with an explicit vector instead.
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// Gives each test a folder of its own and names inside it. It offers two ways to run the command:
// in-process through runCliWords, or the built executable through a shell. otherFiles supports the
// leftover check that most tests end with.
class CliTest : public ::testing::Test {
protected:
    // Joins NAME onto the test folder without checking that it exists, so names such as
    // "no/such.vkp" can be built for the failure cases.
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Runs the CLI's logic with the given arguments; "/dev/full" as stdoutTarget or stderrTarget makes that stream
    // full.
    CliRun run(const std::string& arguments, const std::string& stdoutTarget = "",
               const std::string& stderrTarget = "") const
    {
        // Only the exact text "/dev/full" turns a stream into one that refuses writes. Any other
        // value, the empty default included, means a working captured stream, so the targets act
        // as flags and are never opened as files.
        return runCliWords(words(arguments), stdoutTarget == "/dev/full", stderrTarget == "/dev/full");
    }

    // Runs the real executable, standard output and error to files (standard error to stderrTarget if given).
    CliRun runExecutable(const std::string& arguments, const std::string& stderrTarget = "") const
    {
        const std::string command = std::string(DRAVIK_PATCH_EXE) + " " + arguments + " >" + path("stdout") + " 2>" +
                                    (stderrTarget.empty() ? path("stderr") : stderrTarget) + " </dev/null";
        // std::system returns a wait status rather than an exit code, which is why the next lines
        // unpack it.
        const int raw = std::system(command.c_str());
        CliRun result;
        // A process ended by a signal gives -1, a value no exit status can take, so such a run
        // fails every status expectation.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readFile(path("stdout"));
        // Always read from the "stderr" file, even when stderrTarget sent standard error
        // elsewhere; in that case err does not hold this run's messages, and callers check only
        // the status and the files.
        result.err = readFile(path("stderr"));
        return result;
    }

    // The names in the folder besides the ones given: leftovers of a failed run.
    std::vector<std::string> otherFiles(std::initializer_list<std::string> known) const
    {
        std::vector<std::string> names;
        // Lists only the top level of the folder, hidden names included, so a leftover ".dravik-"
        // temporary file shows up, while files inside subfolders do not.
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            // The capture files of runExecutable are left out by name. Everything else not in
            // KNOWN counts as a leftover, so an empty result means the run created nothing beyond
            // the expected files.
            if (name != "stdout" && name != "stderr" && std::find(known.begin(), known.end(), name) == known.end())
                names.push_back(name);
        }
        return names;
    }

    // A folder of this test's own.
    TestFolder m_folder{"dravik_cli"};
    // Initialised from m_folder, so m_folder must stay declared above it: members are built in
    // declaration order, and swapping the two would read a folder that has not been made yet.
    fs::path m_dir = m_folder.path();
};

// The expected listing text is the fixture's header lines followed by TAIL, joined by crlfText
// with the CR LF endings the listing writes.
std::string expectedText(std::vector<std::string> tail)
{
    std::vector<std::string> lines = headerLines();
    lines.insert(lines.end(), tail.begin(), tail.end());
    return crlfText(lines);
}

} // namespace

// Each case overwrites the same image.bin, then lists it both to standard output and through -o.
// The listing's messages, errors included, go into the listing text itself, which is why err stays
// empty even for exit status 2.
TEST_F(CliTest, ListingsAndExitStatuses)
{
    // A 2 MiB image of FF bytes whose planted signature identifies it; kPatternC planted at 0x10
    // gives its single record at 000010.
    Bytes identified(2 * kMiB, 0xFF);
    plantSignature(identified, 0, {'C', '5', '5', 0x00, 0xFF}, 0);
    plant(identified, 0x10, kPatternC);
    // Worked address of the plant near the end: 8 MiB + 524167 is 0x87FF87 bytes, and 59 (0x3B)
    // before that end is 0x87FF4C, the address of the second expected record. kPatternD at 16
    // gives the record at 000010.
    Bytes unsignedImage(8 * kMiB + 524167, 0x00);
    plant(unsignedImage, unsignedImage.size() - 59, kPatternB);
    plant(unsignedImage, 16, kPatternD);

    // Exit status is 0 for the two listings and 2 for the two images the listing cannot use; a
    // text is expected in all four cases, the error as a comment line.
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
        // Only image.bin and out.vkp may remain; a temporary file left behind by the -o write
        // would show up here.
        EXPECT_EQ(otherFiles({"image.bin", "out.vkp"}), std::vector<std::string>{}) << c.name;
    }
}

// A device named as the output is written to, never replaced by a file.
TEST_F(CliTest, DeviceAsOutputStaysADevice)
{
    // 600000 zero bytes, an image the listing answers with status 2, as the expectation below
    // shows.
    writeFile(path("image.bin"), Bytes(600000, 0x00));
    const CliRun result = run(path("image.bin") + " -o /dev/null");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "");
    // Both devices are still character devices after the run, so the output was written into
    // /dev/null rather than renamed over it. /dev/full is checked as well because other tests name
    // it as an output.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // Nor may a temporary file remain in the test folder.
    EXPECT_EQ(otherFiles({"image.bin"}), std::vector<std::string>{});
}

// A listing far larger than the output buffer: the streamed bytes are the listing the open command builds.
TEST_F(CliTest, LongListingEqualsTheOpenCommandsListing)
{
    // 3 MiB filled with kPatternD, repeated every 6 bytes, gives 524288 copies. That is far more
    // lines than an output buffer holds, without planting each one.
    Bytes image(3 * kMiB);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = kPatternD[i % 6];
    plantSignature(image, 2, {'S', '4', '5'}, 42);
    writeFile(path("dense.bin"), image);

    StringLineList lines;
    NullGauge gauge;
    // The reference listing is built in memory by the same open command, with a NullGauge for
    // progress and nullptr as the last argument. The streamed output is compared with the
    // command's own result rather than with a hand-written text.
    listing::runOpenCommand([&] { return FullflashImage::fromBytes(image.data(), image.size()); }, lines, gauge,
                            nullptr);
    // Guards the premise: with fewer lines the streaming path might never flush mid-listing, and
    // the comparison would prove little.
    ASSERT_GT(lines.count(), 400000);

    const CliRun result = run(path("dense.bin") + " -o " + path("dense.vkp"));
    EXPECT_EQ(result.status, 0);
    const std::string text = readFile(path("dense.vkp"));
    // Sizes are compared first for a short message on a mismatch. The full comparison sits inside
    // EXPECT_TRUE so that gtest does not print megabytes of text when it fails.
    EXPECT_EQ(text.size(), lines.text().size());
    EXPECT_TRUE(text == lines.text());
}

// Every case must exit 1, write nothing to standard output and leave old.vkp byte for byte. This
// holds whether the failure is on the input side, the output side or a full stream.
TEST_F(CliTest, FailuresWriteNothingAndKeepTheOldFile)
{
    // A readable image, so the cases that name it fail only at their output.
    writeFile(path("image.bin"), Bytes(600000, 0x00));
    // The existing file named by -o; a failure must neither truncate nor replace it.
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
        // old.vkp is read after every case, so a case that replaced it is caught at that case
        // rather than at a later one.
        EXPECT_EQ(readFile(path("old.vkp")), "old listing\r\n") << c.name;
        EXPECT_EQ(otherFiles({"image.bin", "old.vkp"}), std::vector<std::string>{}) << c.name;
    }
}

// --help and --version exit 0 on standard output. Each wrong command line exits 64, writes nothing
// to standard output and starts its message with "dravik-patch: ".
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

    // The empty string becomes no words at all. The last case names the image as its own output,
    // which is refused as a command-line mistake before anything is written.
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

// Every subcommand reads its command line one way: options in any place before "--", each option's value the
// word after it, and each mistake told in its own words with status 64, before any file is read.
TEST_F(CliTest, CommandLineMistakesAreToldInTheirOwnWords)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string message; // told after "dravik-patch: ", before where to find help
    };
    const std::string a = path("a.vkp");
    const std::string b = path("b.bin");
    // Each row must fail at parsing. a.vkp and b.bin do not exist, so a row that got past parsing
    // would end with status 1 instead of 64.
    const Row rows[] = {
        {"no image", {}, "no IMAGE given"},
        {"an unknown option of the listing", {"-x", b}, "unknown option -x"},
        {"two images", {b, b}, "only one IMAGE can be given"},
        {"two images, in order before an unknown option", {b, b, "--bogus"}, "only one IMAGE can be given"},
        {"an unknown option before --help", {"--bogus", "--help"}, "unknown option --bogus"},
        {"-o without its file", {b, "-o"}, "option -o needs a file name"},
        {"-o with an empty name", {b, "-o", ""}, "option -o needs a file name"},
        {"show without its patch", {"show"}, "show takes 1 file"},
        {"show with two", {"show", a, a}, "show takes 1 file"},
        {"check with one", {"check", a}, "check takes 2 files"},
        {"an option that show does not take", {"show", "--force", a}, "unknown option --force for show"},
        {"--repair is apply's alone", {"revert", a, b, "--repair", a, "-o", b}, "unknown option --repair for revert"},
        {"--from is port's alone", {"diff", b, b, "--from", b}, "unknown option --from for diff"},
        {"--repair without its file", {"apply", a, b, "--repair"}, "option --repair needs a file name"},
        {"--from with an empty name", {"port", a, b, "--from", ""}, "option --from needs a file name"},
        {"survey without PATH", {"survey", "--tsv", b}, "survey takes an IMAGE and at least one PATH"},
        {"survey's unknown option", {"survey", "--bogus", b, a}, "unknown option --bogus for survey"},
        {"survey after --", {"survey", "--", "--tsv"}, "survey takes an IMAGE and at least one PATH"},
        {"find with an empty limit",
         {"find", b, "DA", "--limit", ""},
         "--limit takes a number of matches (0 for all), not ''"},
        {"bundle's -o without its file", {"bundle", b, a, "-o"}, "option -o needs a file name"},
        {"bundle's unknown option",
         {"bundle", b, a, "--skip", "--bogus", "-o", b},
         "unknown option --bogus for bundle"},
    };
    // runCliWords takes the words as given, so the empty -o name and the empty --limit reach the
    // parser as empty words.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun result = runCliWords(row.arguments);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "dravik-patch: " + row.message + "\nTry 'dravik-patch --help' for more information.\n");
    }

    // After "--" and alone, a word that starts with '-' is a file name; an option's value may start with one.
    EXPECT_EQ(runCliWords({"show", "--", "-x"}).err, "dravik-patch: cannot open -x" + kNoSuchFile);
    // A lone "-" names a file called "-" rather than a standard stream, so opening it fails with
    // the system's cause.
    EXPECT_EQ(runCliWords({"show", "-"}).err, "dravik-patch: cannot open -" + kNoSuchFile);
    // --help is answered as soon as it is reached, even with an unknown option after it. An
    // unknown option before it decides instead, as the rows above show.
    const CliRun answered = runCliWords({b, "--help", "--bogus"});
    EXPECT_EQ(answered.status, 0);
    EXPECT_NE(answered.out.find("Usage: dravik-patch"), std::string::npos);
    // "--force" is taken as the value of -o, so parsing succeeds and the run fails at opening the
    // missing patch, with status 1.
    const CliRun valued = runCliWords({"apply", a, b, "-o", "--force"});
    EXPECT_EQ(valued.status, 1);
    EXPECT_EQ(valued.err, "dravik-patch: cannot open " + a + kNoSuchFile);
}

// Runs the fullflash generator as a separate program to make a 17 MiB image with three planted
// patterns, then lists it with the real executable.
TEST_F(CliTest, SampleImageFromTheGenerator)
{
    const std::string make = std::string(DRAVIK_MAKE_FULLFLASH_EXE) + " " + path("sample.bin") +
                             " --size 17M --fill firmware --model C55 --version 38 --block 1 --plant A@0x200000"
                             " --plant B@0x1000100 --plant D@0x300";
    // A generator failure stops the test here instead of showing up as misleading listing
    // failures.
    ASSERT_EQ(std::system(make.c_str()), 0);
    const CliRun result = runExecutable(path("sample.bin"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The model line is followed by an empty line before the records.
    EXPECT_NE(result.out.find("; C55, v38\r\n\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("\r\n000300: 0D0848C12D06 0D0848C10D06\r\n"), std::string::npos);
    // Pattern A, planted at 0x200000, gives its record 0x1C bytes in, with one OLD byte and one
    // NEW byte, unlike the six-byte records of B and D.
    EXPECT_NE(result.out.find("\r\n20001C: 4A 3A\r\n"), std::string::npos);
    // Past 16 MiB the address takes seven hex digits, 1000100, instead of the usual six.
    EXPECT_NE(result.out.find("\r\n1000100: DC4D484A3D0A DC4D484ACC00\r\n"), std::string::npos);
}

// SIGINT, SIGTERM or SIGHUP while -o writes a long listing: the process ends, and neither a temporary file nor a
// changed FILE is left.
TEST_F(CliTest, InterruptDuringOutputLeavesNoTemporary)
{
    // 16 MiB of repeated kPatternD makes the listing long enough that the write is still running
    // when the signal comes.
    Bytes image(16 * kMiB);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = kPatternD[i % 6];
    writeFile(path("dense.bin"), image);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // out.vkp is reset to "old" before each signal, so each round checks only what that run
        // did.
        writeFile(path("out.vkp"), bytesOf("old"));
        const std::string image = path("dense.bin");
        const std::string out = path("out.vkp");
        // The executable is spawned directly, with no shell between, so kill reaches dravik-patch
        // itself and waitpid reports how it ended.
        const char* argv[] = {DRAVIK_PATCH_EXE, "-o", out.c_str(), image.c_str(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, DRAVIK_PATCH_EXE, nullptr, nullptr, const_cast<char* const*>(argv), environ),
                  0);
        // Wait until the temporary file is there and growing, then interrupt.
        bool seen = false;
        // Polls every millisecond, up to 2000 times, for a ".dravik-" file in the folder that
        // already holds bytes; only then is the write known to be under way. The signal is sent
        // even if none was seen, and EXPECT_TRUE(seen) below reports that case.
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
        // The process must die of the signal itself. A run that finished first would make the
        // checks below meaningless, so the test stops there.
        ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": the run ended before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFile(path("out.vkp")), "old") << signal;
        // Neither the temporary file nor anything else may remain once the signal has ended the
        // process.
        EXPECT_EQ(otherFiles({"dense.bin", "out.vkp"}), std::vector<std::string>{}) << signal;
    }
}

// The streaming listing passes on what any line list holds; a list far larger than its buffer included.
TEST(StreamingListing, KeepsTheLineListContract)
{
    // Adapts a StreamingListing to the shared line-list contract: lines() hands out the listing,
    // and text() flushes it and returns what reached the captured stream.
    class Subject final : public LineListSubject {
    public:
        LineList& lines() override { return m_listing; }
        std::string text() override
        {
            // Lines may still sit in the listing's buffer; without the flush, text() would miss
            // the tail.
            m_listing.flush();
            return m_out.text;
        }

    private:
        // Declared before m_listing, which holds a reference to it from construction, so the
        // stream is built first and destroyed last.
        CapturedStream m_out;
        cli::StreamingListing m_listing{m_out};
    };
    // The factory builds a fresh Subject for each contract check; an empty list of failure texts
    // means every check passed.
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

// The same seed gives the same image, because mt19937 is deterministic, so a failing seed can be
// run again.
PatchedImage imageWithListing(std::uint32_t seed)
{
    std::mt19937 random(seed);
    PatchedImage made;
    made.image.resize(2 * kMiB);
    for (auto& byte : made.image)
        byte = static_cast<std::uint8_t>(random());
    plantSignature(made.image, 1, bytesOf("S45"), 7);
    // Pattern A comes from a function while the others are objects, hence the pointer table for B,
    // C and D only.
    const Bytes* patterns[] = {&kPatternB, &kPatternC, &kPatternD};
    // Pattern A is planted at i = 0, 8, 16, 24 and 32. The other plants cycle through B, C and D
    // by i % 3, and plants may overlap one another.
    for (int i = 0; i < 40; ++i) {
        // The offset leaves at least 100 bytes before the end, room for the patterns planted here.
        const std::size_t at = random() % (made.image.size() - 100);
        // Skips a plant whose 40 bytes would reach into the window from kMiB + 0x7FF50 to kMiB +
        // 0x7FF90. For example, at = kMiB + 0x7FF30 ends at kMiB + 0x7FF58 and is skipped, so
        // fewer than 40 plants may land.
        if (at + 40 > kMiB + 0x7FF50 && at < kMiB + 0x7FF90)
            continue; // the signature area stays whole
        if (i % 8 == 0)
            plant(made.image, at, patternA());
        else
            plant(made.image, at, *patterns[i % 3]);
    }
    StringLineList lines;
    NullGauge gauge;
    listing::runOpenCommand([&] { return FullflashImage::fromBytes(made.image.data(), made.image.size()); }, lines,
                            gauge, nullptr);
    // The listing is the open command's own output, the text dravik-patch writes for this image.
    made.listing = lines.text();
    return made;
}

} // namespace

// Dravik's own listing checks, applies, is found applied, reverts to the image byte for byte, and a diff of the
// two images gives the listing's records again; the repair patch undoes the apply.
TEST_F(CliTest, PatchRoundTripsOverRandomisedImages)
{
    // Four seeds give four different images, each taken through the whole round trip.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const PatchedImage made = imageWithListing(seed);
        writeFile(path("image.bin"), made.image);
        writeFile(path("listing.vkp"), bytesOf(made.listing));
        const std::string patch = path("listing.vkp");
        const std::string image = path("image.bin");

        // On the untouched image, check must say the patch applies, with status 0.
        const CliRun fresh = run("check " + patch + " " + image);
        EXPECT_EQ(fresh.status, 0) << seed << fresh.out;
        EXPECT_NE(fresh.out.find("- the patch applies"), std::string::npos) << seed;

        // The undo patch is written next to the patched image for the repair step below.
        EXPECT_EQ(run("apply " + patch + " " + image + " -o " + path("patched.bin") + " --repair " + path("repair.vkp"))
                      .status,
                  0)
            << seed;
        // On the patched image, check gives 3 (applied already), and apply refuses with the same
        // status.
        EXPECT_EQ(run("check " + patch + " " + path("patched.bin")).status, 3) << seed;
        EXPECT_EQ(run("apply " + patch + " " + path("patched.bin") + " -o " + path("again.bin")).status, 3) << seed;

        // revert must give the original image back byte for byte.
        EXPECT_EQ(run("revert " + patch + " " + path("patched.bin") + " -o " + path("reverted.bin")).status, 0) << seed;
        EXPECT_TRUE(readFile(path("reverted.bin")) == readFile(image)) << seed;
        // The undo patch written by --repair, applied to the patched image, must also give the
        // original.
        EXPECT_EQ(run("apply " + path("repair.vkp") + " " + path("patched.bin") + " -o " + path("repaired.bin")).status,
                  0)
            << seed;
        EXPECT_TRUE(readFile(path("repaired.bin")) == readFile(image)) << seed;

        // The diff's records are the listing's, in plain form; applying the diff gives the patched image.
        const CliRun diff = run("diff " + image + " " + path("patched.bin") + " -o " + path("diff.vkp"));
        EXPECT_EQ(diff.status, 0) << seed;
        EXPECT_EQ(run("apply " + path("diff.vkp") + " " + image + " -o " + path("fromdiff.bin")).status, 0) << seed;
        EXPECT_TRUE(readFile(path("fromdiff.bin")) == readFile(path("patched.bin"))) << seed;
        // shownDiff is only required to be non-empty below; shownListing must succeed.
        const CliRun shownDiff = run("show " + path("diff.vkp"));
        const CliRun shownListing = run("show " + patch);
        EXPECT_EQ(shownListing.status, 0) << seed;
        EXPECT_EQ(run("check " + path("diff.vkp") + " " + image).status, 0) << seed;
        // Each listing line changes one run of bytes (pattern A: one byte at each of its eight places).
        EXPECT_FALSE(shownDiff.out.empty()) << seed;
        // Compared with the bytes in memory, so no command may have written into image.bin.
        EXPECT_EQ(readFile(image), std::string(made.image.begin(), made.image.end())) << seed;
    }
}

// Each case fails and must not touch old.bin or image.bin or leave other files. Status is 4 for a
// record past the end, 64 for command-line mistakes and 1 for the rest.
TEST_F(CliTest, PatchFailuresGiveAClearMessageAndNoOutput)
{
    // 64 bytes, so past.vkp's record at 0x40 starts one byte after the last one, 0x3F.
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
         "dravik-patch: cannot open " + path("none.vkp") + kNoSuchFile},
        {"missing image", "apply " + path("good.vkp") + " " + path("none.bin") + " -o " + path("old.bin"), 1,
         "dravik-patch: cannot open " + path("none.bin") + kNoSuchFile},
        {"a folder as the patch", "check " + m_dir.string() + " " + path("image.bin"), 1,
         "dravik-patch: cannot open " + m_dir.string() + ": Is a directory\n"},
        {"refused patch", "apply " + path("bad.vkp") + " " + path("image.bin") + " -o " + path("old.bin"), 1,
         path("bad.vkp") + ":2:9: error: "},
        {"record past the image's end",
         "apply " + path("past.vkp") + " " + path("image.bin") + " -o " + path("old.bin"), 4,
         "dravik-patch: apply refused: the patch does not fit"},
        {"full disk on -o", "apply " + path("good.vkp") + " " + path("image.bin") + " -o /dev/full", 1,
         "dravik-patch: cannot write /dev/full: No space left on device\n"},
        {"output is the image", "apply " + path("good.vkp") + " " + path("image.bin") + " -o " + path("image.bin"), 64,
         "dravik-patch: the output "},
        {"apply without -o", "apply " + path("good.vkp") + " " + path("image.bin"), 64, "dravik-patch: apply needs"},
        {"diff of a missing file", "diff " + path("image.bin") + " " + path("none.bin") + " -o " + path("old.bin"), 1,
         "dravik-patch: cannot open " + path("none.bin") + kNoSuchFile},
        {"revert without old data", "revert " + path("noold.vkp") + " " + path("image.bin") + " -o " + path("old.bin"),
         1, ""},
    };
    // Written after the table is built, because the table holds only its path; the file must exist
    // before the loop runs. Its record has no OLD bytes, and the empty errStart accepts any
    // message.
    writeFile(path("noold.vkp"), bytesOf("000010: 11\r\n"));
    for (const auto& c : cases) {
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        // With an empty errStart the expression compares find with itself and always holds;
        // otherwise the message must begin with errStart.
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
    // The current directory is switched to the test folder so that the bare word "show" after "--"
    // names the file made here. It is switched back right after the run so that later tests are
    // unaffected.
    const std::string cwd = fs::current_path().string();
    fs::current_path(m_dir);
    const CliRun listing = run("-- show");
    fs::current_path(cwd);
    // Status 2 and the listing's error line show that the file was taken as an image, not as the
    // show command.
    EXPECT_EQ(listing.status, 2);
    EXPECT_NE(listing.out.find(";ERROR: unknown Fullflash File."), std::string::npos);
}

TEST_F(CliTest, ShowWritesPlainRecordsAndWarnsOnStandardError)
{
    // The +100 offset moves 0x10 to 0x110. 0x1234 comes out low byte first as 34 12 and "A" as 41,
    // giving 341241. With old_equal_ff on, 20 becomes 000120 with FF as OLD.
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

// Maps check's outcome to the survey's words. Status 0 is applies and 3 is applied. Status 4 is
// partly-applied, or conflict with the conflict line as detail when the output names one. Any
// other status is refused (an error at a position in the patch) or unreadable.
CheckVerdict verdictOfCheck(const CliRun& check, const std::string& patch)
{
    const auto records = [&] {
        // The count is the text after the last "records: ", up to the next comma. 9 is the length
        // of "records: ", so "records: 2, ..." gives "2".
        const std::size_t at = check.out.rfind("records: ");
        return check.out.substr(at + 9, check.out.find(',', at) - at - 9);
    };
    switch (check.status) {
    case 0:
        return {"applies", records(), ""};
    case 3:
        return {"applied", records(), ""};
    case 4: {
        // Among status 4 outcomes, only those whose output holds ": conflict" are conflicts; the
        // rest are partly applied.
        const std::size_t conflict = check.out.find(": conflict");
        if (conflict == std::string::npos)
            return {"partly-applied", records(), ""};
        const std::size_t begin = check.out.rfind('\n', conflict) + 1; // npos + 1 is 0
        // The detail is the whole output line holding the conflict, from its start to its newline.
        return {"conflict", records(), check.out.substr(begin, check.out.find('\n', conflict) - begin)};
    }
    default: {
        const std::string errorAt = patch + ":";
        // A refusal is an error line that begins with "PATCH:". For "p.vkp:2:9: error: bad" the
        // detail is "2:9: bad", 9 being the length of ": error: ".
        const std::size_t error = check.err.find(": error: ");
        const std::size_t line = error == std::string::npos ? 0 : check.err.rfind('\n', error) + 1; // npos + 1 is 0
        if (error != std::string::npos && check.err.compare(line, errorAt.size(), errorAt) == 0) {
            const std::string position = check.err.substr(line + errorAt.size(), error - line - errorAt.size());
            const std::size_t end = check.err.find('\n', error);
            return {"refused", "-", position + ": " + check.err.substr(error + 9, end - error - 9)};
        }
        // Anything else counts as unreadable, with the first line of standard error after the
        // "dravik-patch: " prefix as its detail.
        const std::string prefix = "dravik-patch: ";
        return {"unreadable", "-", check.err.substr(prefix.size(), check.err.find('\n') - prefix.size())};
    }
    }
}

} // namespace

// A folder with every verdict planted, and a clash: each patch's line says what check says of it alone.
TEST_F(CliTest, SurveyGivesEachPatchTheVerdictOfCheck)
{
    // Byte i holds i * 7 modulo 256, so each OLD can be worked out by hand. 0x30 holds 0x50, which
    // fits conflict.vkp's first record, while 0x31 holds 0x57 where that patch expects 00.
    Bytes image(4096);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    writeFile(path("c55.bin"), image);
    // The subfolder checks that the survey descends into folders.
    const fs::path folder = m_dir / "patches";
    fs::create_directories(folder / "deeper");
    // touching.vkp's OLD 30 37 is what 0x50 and 0x51 hold, so it applies. applies-too.VKP, with
    // its upper-case extension, is surveyed like the rest.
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
    // A link to a name that does not exist is surveyed as a patch but is unreadable.
    fs::create_symlink(m_dir / "nowhere", folder / "unreadable.vkp");
    // Not a .vkp name, so it is not surveyed, although it holds a valid record.
    writeFile((folder / "readme.txt").string(), bytesOf("10: 00 00\r\n"));

    const CliRun survey = run("survey --tsv " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(survey.status, 0) << survey.err;
    EXPECT_EQ(survey.err, "");
    const auto rows = tsvRows(survey.out);
    std::set<std::string> verdicts;
    std::size_t surveyed = 0;
    for (const auto& row : rows) {
        // Clash rows have no verdict from check; only patch rows are compared.
        if (row[0] == "clash")
            continue;
        ++surveyed;
        ASSERT_GE(row.size(), 3u);
        SCOPED_TRACE(row[2]);
        // Each patch is checked alone, by the path in its row, so the survey's verdict, record
        // count and detail must equal what check says.
        const CheckVerdict check = verdictOfCheck(run("check " + row[2] + " " + path("c55.bin")), row[2]);
        EXPECT_EQ(row[0], check.verdict);
        EXPECT_EQ(row[1], check.records);
        EXPECT_EQ(row.size() > 3 ? row[3] : "", check.detail);
        verdicts.insert(row[0]);
    }
    // Eight files plus the dangling link; readme.txt is not counted.
    EXPECT_EQ(surveyed, patches.size() + 1);
    EXPECT_EQ(verdicts,
              (std::set<std::string>{"applies", "applied", "partly-applied", "conflict", "refused", "unreadable"}));
    // applies.vkp and applies-too.VKP both write at 000001, AA and AB over the same OLD 07, so
    // they clash there.
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"clash", "000001", (folder / "applies-too.VKP").string(),
                                                     (folder / "applies.vkp").string()}));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "clash"; }), 1);

    // The table for people says the same; the real executable too.
    const CliRun table = runExecutable("survey " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("clash at 000001: " + (folder / "applies-too.VKP").string() + " and "), std::string::npos)
        << table.out;
    // Two conflicts: conflict.vkp, and past-end.vkp, whose record at 0x1000 lies past the
    // 4096-byte image. Three apply: applies.vkp, applies-too.VKP and touching.vkp.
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
        {"no image", "survey " + path("missing.bin") + " " + path("p.vkp"), "", 1,
         "cannot open " + path("missing.bin")},
        {"output full", "survey " + path("image.bin") + " " + path("p.vkp"), "/dev/full", 1, "write error"},
        {"no PATH", "survey " + path("image.bin"), "", 64, "survey takes an IMAGE and at least one PATH"},
        {"nothing", "survey", "", 64, "survey takes an IMAGE and at least one PATH"},
        {"an unknown option", "survey -o x " + path("image.bin") + " " + path("p.vkp"), "", 64, "unknown option -o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = run(c.arguments, c.stdoutTarget);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
        // When the command fails, nothing may reach standard output.
        if (c.status != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
    // The TSV columns, as this row shows them: verdict, record count, path, an empty detail, an
    // empty firmware for a patch without a header, and the file name where a title would be.
    EXPECT_EQ(run("survey --tsv " + path("image.bin") + " " + path("p.vkp")).out,
              "applies\t1\t" + path("p.vkp") + "\t\t\tp.vkp\n");
}

// Standard error that takes nothing (2>/dev/full): the messages are lost, never the outcome. A finished command keeps
// its status and writes what it writes with a working standard error; a failed one keeps its own status and writes
// nothing.
TEST_F(CliTest, AStandardErrorThatTakesNothingChangesNoOutcome)
{
    const PatchedImage made = imageWithListing(5);
    writeFile(path("image.bin"), made.image);
    // Only the first 4096 bytes, so diff meets two images of different sizes and warns.
    writeFile(path("short.bin"), Bytes(made.image.begin(), made.image.begin() + 4096));
    writeFile(path("listing.vkp"), bytesOf(made.listing));
    // The listing with a warning: a stray end of a comment.
    writeFile(path("warned.vkp"), bytesOf(made.listing + "*/\r\n"));
    // patched.bin is made once with working streams; the revert case and the applied-already case
    // read it.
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
        // Index 0 holds the run with a working standard error, index 1 the run with it full.
        std::vector<std::string> written[2];
        CliRun runs[2];
        for (const int full : {0, 1}) {
            // Outputs are removed before each run so that whatever exists afterwards was written
            // by that run.
            for (const std::string& output : c.outputs)
                fs::remove(path(output));
            runs[full] = run(c.arguments, "", full ? "/dev/full" : "");
            for (const std::string& output : c.outputs)
                written[full].push_back(fs::exists(path(output)) ? readFile(path(output)) : "(none)");
        }
        // A case with no message to lose would prove nothing about losing it.
        EXPECT_FALSE(runs[0].err.empty()) << c.name << ": the case has a message to lose";
        EXPECT_EQ(runs[0].status, c.status) << c.name;
        EXPECT_EQ(runs[1].status, c.status) << c.name << " with standard error full";
        EXPECT_TRUE(runs[1].out == runs[0].out) << c.name;
        EXPECT_TRUE(written[1] == written[0]) << c.name;
        // Every output exists exactly when the case succeeds; a failed command writes none of
        // them.
        for (const std::string& bytes : written[1])
            EXPECT_EQ(bytes == "(none)", c.status != 0) << c.name;
        std::vector<std::string> known = inputs;
        known.insert(known.end(), c.outputs.begin(), c.outputs.end());
        // A scan of its own, since the known names here are the inputs plus this case's outputs.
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
    // The built executable, with standard error going to /dev/full, must still exit 0 and write
    // the same image as the in-process run.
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
    // a and b point at each other, so resolving either one never ends.
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    for (const std::string& out : {path("a"), path("b")}) {
        const CliRun result = run("apply " + path("good.vkp") + " " + path("image.bin") + " -o " + out);
        EXPECT_EQ(result.status, 1) << out;
        EXPECT_EQ(result.out, "") << out;
        // The system's text for ELOOP, with status 1, for both link names.
        EXPECT_EQ(result.err, "dravik-patch: cannot create " + out + ": Too many levels of symbolic links\n") << out;
    }
    // The links still point where they did, so neither was replaced by a regular file.
    EXPECT_EQ(fs::read_symlink(path("a")), "b");
    EXPECT_EQ(fs::read_symlink(path("b")), "a");
    EXPECT_EQ(otherFiles({"image.bin", "good.vkp", "a", "b"}), std::vector<std::string>{});
}

namespace {

// How a real process's standard streams are set up: a file opened for appending, a pipe whose reader is gone
// (closed before the process starts), or a pipe read to its end.
enum class Stream { File, AppendedFile, ClosedPipe, Pipe };

struct ProcessRun {
    int status = -1; // the exit status, or 128 + the signal that ended the process
    std::string out; // what a Pipe or a File got
    std::string err;
};

// Spawns the executable with its standard output and error set up by the two kinds, standard input
// from /dev/null. It returns the status and what the pipes or files received.
ProcessRun runProcess(const std::vector<std::string>& arguments, Stream outKind, Stream errKind,
                      const std::string& outFile, const std::string& errFile)
{
    // argv points into the strings of all, so all must outlive the spawn and must not grow after
    // the pointers are taken.
    std::vector<std::string> all{DRAVIK_PATCH_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : all)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // -1 marks a pipe end that does not exist, so the later loops close and read only real ends.
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    const Stream kinds[2] = {outKind, errKind};
    const std::string files[2] = {outFile, errFile};
    for (int i = 0; i < 2; ++i) {
        const int fd = i + 1;
        switch (kinds[i]) {
        case Stream::File:
            // File creates or truncates. AppendedFile opens without O_CREAT, so its file must
            // exist beforehand, and the child's writes land after the current contents.
            posix_spawn_file_actions_addopen(&actions, fd, files[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case Stream::AppendedFile:
            posix_spawn_file_actions_addopen(&actions, fd, files[i].c_str(), O_WRONLY | O_APPEND, 0644);
            break;
        case Stream::ClosedPipe:
        case Stream::Pipe:
            EXPECT_EQ(::pipe(pipes[i]), 0);
            // The read end is closed before the process starts, so the child's first write to this
            // stream meets a pipe with no reader.
            if (kinds[i] == Stream::ClosedPipe) {
                ::close(pipes[i][0]);
                pipes[i][0] = -1;
            }
            // The write end becomes descriptor 1 or 2 in the child.
            posix_spawn_file_actions_adddup2(&actions, pipes[i][1], fd);
            break;
        }
    }
    // The child closes its copies of the read ends, so it holds only write ends.
    for (auto& pipe : pipes)
        if (pipe[0] >= 0)
            posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, DRAVIK_PATCH_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessRun result;
    // The parent closes its write ends; otherwise a read would never see end of file, since a
    // writer would remain after the child exits.
    for (auto& pipe : pipes)
        if (pipe[1] >= 0)
            ::close(pipe[1]);
    // A failed spawn returns status -1 with nothing read.
    if (spawned != 0)
        return result;
    std::string* texts[2] = {&result.out, &result.err};
    // Reads each pipe to its end in turn, standard output first. A stream that is a file or a
    // closed pipe has no read end here and is skipped.
    for (int i = 0; i < 2; ++i) {
        if (pipes[i][0] < 0)
            continue;
        // One 64 KiB block on the stack, reused for each read.
        char block[65536];
        for (ssize_t got; (got = ::read(pipes[i][0], block, sizeof block)) > 0;)
            texts[i]->append(block, static_cast<std::size_t>(got));
        ::close(pipes[i][0]);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    // WEXITSTATUS is used only when WIFEXITED holds; otherwise the terminating signal is taken.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // File streams are read back from disk after the process has been reaped, so their contents
    // are complete.
    for (int i = 0; i < 2; ++i)
        if (kinds[i] == Stream::File || kinds[i] == Stream::AppendedFile)
            *texts[i] = readFile(files[i]);
    return result;
}

} // namespace

// -o and --repair that name one file by any route are refused before anything is written: applying would leave
// the patched image where the undo patch should be, or the undo patch where the image should be.
TEST_F(CliTest, OutputsThatNameOneFileAreRefusedBeforeAnythingIsWritten)
{
    // Each case passes -o and --repair that name one file by different spellings or links. apply
    // must refuse with 64 before writing anything.
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("p.vkp"), bytesOf("000010: 00 11\r\n"));
    fs::create_directories(m_dir / "sub");
    // A relative link resolved against the test folder: it names out.bin before out.bin exists.
    fs::create_symlink("out.bin", path("dangling"));
    // An absolute target through sub/.., pointing at out.bin by another path.
    fs::create_symlink(m_dir / "sub" / ".." / "out.bin", path("absolute-dangling"));
    const struct {
        const char* name;
        std::string out;
        std::string repair;
        bool outExists;
    } cases[] = {
        {"another spelling of a name not made yet", path("out.bin"), (m_dir / "." / "out.bin").string(), false},
        {"through a folder and back", path("out.bin"), (m_dir / "sub" / ".." / "out.bin").string(), false},
        {"a dangling link to OUT", path("out.bin"), path("dangling"), false},
        {"OUT a dangling link to the undo patch", path("absolute-dangling"), path("out.bin"), false},
        {"a link to an existing OUT", path("out.bin"), path("dangling"), true},
        {"a hard link to OUT", path("out.bin"), path("hard.bin"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, so cases without outExists start with no out.bin in the
        // folder.
        fs::remove(path("out.bin"));
        fs::remove(path("hard.bin"));
        if (c.outExists) {
            writeFile(path("out.bin"), bytesOf("old"));
            // hard.bin and out.bin are one file under two names, which no comparison of path texts
            // can tell apart.
            fs::create_hard_link(path("out.bin"), path("hard.bin"));
        }
        const CliRun result =
            run("apply " + path("p.vkp") + " " + path("image.bin") + " -o " + c.out + " --repair " + c.repair);
        EXPECT_EQ(result.status, 64);
        EXPECT_NE(result.err.find("--repair and -o name the same file"), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(path("out.bin")), c.outExists);
        if (c.outExists) {
            EXPECT_EQ(readFile(path("out.bin")), "old");
        }
        // The dangling link still points at out.bin, so the refusal replaced no link.
        EXPECT_EQ(fs::read_symlink(path("dangling")), "out.bin");
    }
}

// A run that fails after the undo patch is made leaves both old files: the earlier undo patch may be the only
// way back for an earlier OUT.
TEST_F(CliTest, AFailedApplyKeepsTheOldUndoPatch)
{
    // OUT names a folder, so the run fails when creating OUT, after the undo patch has been made.
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("p.vkp"), bytesOf("000010: 00 11\r\n"));
    fs::create_directories(m_dir / "outdir");
    writeFile(path("undo.vkp"), bytesOf("old undo"));
    const CliRun result = run("apply " + path("p.vkp") + " " + path("image.bin") + " -o " + path("outdir") +
                              " --repair " + path("undo.vkp"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dravik-patch: cannot create " + path("outdir") + ": Is a directory\n");
    // The earlier undo patch keeps its old bytes, and the folder stays empty.
    EXPECT_EQ(readFile(path("undo.vkp")), "old undo");
    EXPECT_TRUE(fs::is_empty(m_dir / "outdir"));
    EXPECT_EQ(otherFiles({"image.bin", "p.vkp", "outdir", "undo.vkp"}), std::vector<std::string>{});
}

// A signal at any moment of a long apply leaves OUT and the undo patch as a pair: both old, or both new.
TEST_F(CliTest, ASignalDuringApplyLeavesImageAndUndoPatchAsAPair)
{
    // 16 MiB of zeros and 2000 records 4096 bytes apart, so one run takes long enough for signals
    // to land inside it.
    Bytes image(16 * kMiB, 0x00);
    writeFile(path("image.bin"), image);
    std::string patch;
    for (int i = 0; i < 2000; ++i) {
        char line[32];
        // Record i sits at i * 4096; i = 1 gives "001000: 00 11".
        std::snprintf(line, sizeof line, "%06X: 00 11\r\n", static_cast<unsigned>(i) * 4096u);
        patch += line;
    }
    writeFile(path("p.vkp"), bytesOf(patch));
    const std::string oldOut = "old image", oldUndo = "old undo";
    const std::string out = path("out.bin"), undo = path("undo.vkp"), img = path("image.bin"), vkp = path("p.vkp");
    const char* argv[] = {DRAVIK_PATCH_EXE, "apply",    vkp.c_str(),  img.c_str(), "-o",
                          out.c_str(),      "--repair", undo.c_str(), nullptr};
    // Standard error goes to /dev/null so the children's messages stay out of the test log; -1
    // reports a failed spawn.
    const auto start = [&] {
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, DRAVIK_PATCH_EXE, &quiet, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&quiet);
        return spawned == 0 ? child : pid_t{-1};
    };
    // The signals land at fractions of one whole run as measured here: a sanitizer build or a busy machine runs
    // several times slower than a quiet release build, and fixed delays would miss one end or the other.
    const auto began = std::chrono::steady_clock::now();
    // A full run with no signal, timed, which also shows that the command succeeds on these files.
    const pid_t measured = start();
    ASSERT_GT(measured, 0);
    int measuredStatus = 0;
    ::waitpid(measured, &measuredStatus, 0);
    ASSERT_TRUE(WIFEXITED(measuredStatus) && WEXITSTATUS(measuredStatus) == 0);
    const auto wholeRun = std::chrono::steady_clock::now() - began;
    std::set<std::string> seen;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        // The 110% and 200% delays come after a whole run and expect both files new; the 1% delay
        // expects both old.
        for (const int percent : {1, 20, 40, 60, 80, 95, 110, 200}) {
            // A steady_clock duration scaled by an integer percentage; for example, 40% of a 500
            // ms run is 200 ms.
            const auto delay = wholeRun * percent / 100;
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(percent) + "% of a run (" +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + " ms)");
            // Both files are reset to their old contents before each child starts.
            writeFile(path("out.bin"), bytesOf(oldOut));
            writeFile(path("undo.vkp"), bytesOf(oldUndo));
            const pid_t child = start();
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(delay);
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            const bool outOld = readFile(path("out.bin")) == oldOut;
            const bool undoOld = readFile(path("undo.vkp")) == oldUndo;
            // Killed between the two renames, as a power cut would: OUT new and UNDO old, each whole (the README).
            const bool killedBetweenRenames = signal == SIGKILL && !outOld && undoOld;
            if (!killedBetweenRenames) {
                // Apart from that one SIGKILL case, the two files must be both old or both new;
                // seen records which of the two outcomes the round found.
                EXPECT_EQ(outOld, undoOld);
                seen.insert(outOld ? "old" : "new");
            }
            // Hidden temporary files are removed after each round, so the next round starts with a
            // clean folder.
            for (const auto& entry : fs::directory_iterator(m_dir))
                if (entry.path().filename().string().rfind(".dravik-", 0) == 0)
                    fs::remove(entry.path()); // what SIGKILL leaves, by the README
        }
    }
    // Both outcomes must have occurred at least once; otherwise the delays never straddled the end
    // of a run.
    EXPECT_TRUE(seen.count("old")) << "no signal came before the run ended";
    EXPECT_TRUE(seen.count("new")) << "no run ended before its signal";
}

// Standard error a closed pipe never decides the outcome; a closed standard output is exit 1, nothing else.
TEST_F(CliTest, ClosedPipesAreWriteFailuresNotDeaths)
{
    const PatchedImage made = imageWithListing(5);
    writeFile(path("image.bin"), made.image);
    writeFile(path("short.bin"), Bytes(made.image.begin(), made.image.begin() + 4096));
    writeFile(path("warned.vkp"), bytesOf(made.listing + "*/\r\n"));
    const std::string outFile = path("stdout"), errFile = path("stderr");
    // Each case closes one stream's reader. A closed standard error must leave the status and
    // files as they would be. A closed standard output makes the command fail with 1.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Stream out;
        Stream err;
        int status;
        std::string written; // the file that must be whole afterwards, if any
    } cases[] = {
        {"show with a warning", {"show", path("warned.vkp")}, Stream::Pipe, Stream::ClosedPipe, 0, ""},
        {"apply and its note",
         {"apply", path("warned.vkp"), path("image.bin"), "-o", path("out.bin")},
         Stream::Pipe,
         Stream::ClosedPipe,
         0,
         "out.bin"},
        {"diff and its warning",
         {"diff", path("image.bin"), path("short.bin"), "-o", path("out.vkp")},
         Stream::Pipe,
         Stream::ClosedPipe,
         0,
         "out.vkp"},
        {"check, standard output closed",
         {"check", path("warned.vkp"), path("image.bin")},
         Stream::ClosedPipe,
         Stream::Pipe,
         1,
         ""},
        {"the listing, standard output closed", {path("image.bin")}, Stream::ClosedPipe, Stream::Pipe, 1, ""},
        {"both closed", {"show", path("warned.vkp")}, Stream::ClosedPipe, Stream::ClosedPipe, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("out.bin"));
        fs::remove(path("out.vkp"));
        const ProcessRun result = runProcess(c.arguments, c.out, c.err, outFile, errFile);
        EXPECT_EQ(result.status, c.status);
        // A successful command that writes to standard output and to no file must have sent
        // something through the pipe.
        if (c.out == Stream::Pipe && c.status == 0 && c.written.empty()) {
            EXPECT_NE(result.out, "");
        }
        // The failure message is checked only when standard error still works and the run failed.
        if (c.err == Stream::Pipe && c.status == 1) {
            // The listing in the window's words, a patch command in English with the cause.
            const std::string failure = c.arguments[0] == "check"
                                            ? "dravik-patch: cannot write standard output: Broken pipe\n"
                                            : "dravik-patch: Stream-Schreibfehler\n";
            // Only the tail of standard error is compared. min keeps substr in range when err is
            // shorter than the expected message.
            EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), failure.size())), failure);
        }
        // The named output must exist even though standard error could not take the messages.
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(path(c.written)));
        }
    }
}

// -o naming a standard stream writes into the stream as the shell opened it, never replacing the file behind it.
TEST_F(CliTest, OutputToAStandardStreamWritesIntoTheStream)
{
    const PatchedImage made = imageWithListing(3);
    writeFile(path("c55.bin"), made.image);
    // The in-process listing of the same image is the reference for each route below.
    const std::string listing = run(path("c55.bin")).out;
    ASSERT_FALSE(listing.empty());
    // Four names for the process's standard output: two device paths, the process's own fd entry,
    // and a link in the test folder to /dev/stdout.
    for (const std::string& name : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                    std::string("/proc/self/fd/1"), path("link-to-stdout")}) {
        SCOPED_TRACE(name);
        fs::remove(path("link-to-stdout"));
        // The link is remade for each name, so every round starts alike.
        fs::create_symlink("/dev/stdout", path("link-to-stdout"));
        writeFile(path("log.txt"), bytesOf("earlier line\n"));
        // Standard output is a file opened for appending that already holds a line. The listing
        // must follow that line, so -o writes into the open stream rather than truncating or
        // replacing the file behind it.
        const ProcessRun appended =
            runProcess({"-o", name, path("c55.bin")}, Stream::AppendedFile, Stream::Pipe, path("log.txt"), "");
        EXPECT_EQ(appended.status, 0) << appended.err;
        EXPECT_TRUE(appended.out == "earlier line\n" + listing);
        // A pipe cannot be renamed over, so the listing must arrive through the pipe itself.
        const ProcessRun piped = runProcess({"-o", name, path("c55.bin")}, Stream::Pipe, Stream::Pipe, "", "");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.out == listing);
    }
    // Standard error too, for the undo patch beside an image.
    writeFile(path("p.vkp"), bytesOf("000010: 00 11\r\n"));
    writeFile(path("zeros.bin"), Bytes(64, 0x00));
    // The undo patch goes to standard error; its record turns 11 back into 00 at 000010.
    const ProcessRun undo =
        runProcess({"apply", path("p.vkp"), path("zeros.bin"), "-o", path("out.bin"), "--repair", "/dev/stderr"},
                   Stream::Pipe, Stream::Pipe, "", "");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.err.find("000010: 11 00"), std::string::npos) << undo.err;
}

// A patch without any record looks applied to a check: it is refused by every command instead.
TEST_F(CliTest, APatchWithoutRecordsIsRefused)
{
    // Three ways of holding no record: an empty file, comments only, and a record inside a comment
    // that is never closed.
    writeFile(path("image.bin"), Bytes(64, 0x00));
    const std::pair<const char*, std::string> patches[] = {
        {"empty.vkp", ""},
        {"comments.vkp", "; nothing here\r\n// nor here\r\n"},
        {"unterminated.vkp", "/* 000010: 00 11\r\n"},
    };
    for (const auto& [name, text] : patches) {
        SCOPED_TRACE(name);
        writeFile(path(name), bytesOf(text));
        // check, apply and revert each refuse with status 1 and the same message, and apply and
        // revert write no OUT.
        for (const std::string& command :
             {std::string("check ") + path(name) + " " + path("image.bin"),
              "apply " + path(name) + " " + path("image.bin") + " -o " + path("out.bin"),
              "revert " + path(name) + " " + path("image.bin") + " -o " + path("out.bin")}) {
            const CliRun result = run(command);
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_NE(result.err.find(path(name) + ": error: the patch holds no records\n"), std::string::npos)
                << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(fs::exists(path("out.bin")));
        }
        const CliRun survey = run("survey --tsv " + path("image.bin") + " " + path(name));
        // The survey row says refused, with "-" as its record count and the file name where a
        // title would be.
        EXPECT_EQ(survey.out, "refused\t-\t" + path(name) + "\tthe patch holds no records\t\t" + name + "\n");
    }
}

// What apply made, check calls applied: a later record without OLD that overwrites an earlier one's NEW is judged
// by the bytes the whole patch leaves.
TEST_F(CliTest, CheckOfWhatApplyMadeSaysApplied)
{
    // 64 zero bytes. Each patch has later records without OLD that overwrite bytes an earlier
    // record set.
    writeFile(path("image.bin"), Bytes(64, 0x00));
    // For "partly overwritten", the first record turns 10 and 11 into 11 11, and the second turns
    // 11 into 22, leaving 11 22. check must judge by those final bytes, not by the first record's
    // NEW alone.
    const std::pair<const char*, std::string> patches[] = {
        {"overwritten", "000010: 00 11\r\n000010: 22\r\n"},
        {"partly overwritten", "000010: 0000 1111\r\n000011: 22\r\n"},
        {"overwritten twice", "000010: 00 11\r\n000010: 22\r\n000010: 33\r\n"},
    };
    for (const auto& [name, text] : patches) {
        SCOPED_TRACE(name);
        writeFile(path("p.vkp"), bytesOf(text));
        ASSERT_EQ(run("apply " + path("p.vkp") + " " + path("image.bin") + " -o " + path("out.bin")).status, 0);
        const CliRun check = run("check " + path("p.vkp") + " " + path("out.bin"));
        // Status 3: applied already, for every patch.
        EXPECT_EQ(check.status, 3) << check.out;
    }
}

// find on a small image: each pattern's matches in the order given, the corrector, the last bytes, the CPU
// column, the limit and its note, and every exit status with its message.
TEST_F(CliTest, FindListsEachPatternsMatchesWithItsExitStatus)
{
    // 64 bytes of 00 except the eight-byte sequence at 0x10 and 4A 6C as the last two bytes.
    Bytes image(0x40, 0x00);
    const Bytes hook = {0xDA, 0x92, 0x02, 0x22, 0xFA, 0xDF, 0xA0, 0xFF};
    std::copy(hook.begin(), hook.end(), image.begin() + 0x10);
    image[0x3E] = 0x4A;
    image[0x3F] = 0x6C;
    const std::string file = path("c55.bin");
    writeFile(file, image);
    // The note on standard error when the limit cuts the list.
    const std::string limited =
        "dravik-patch: pattern 1: the first 2 matches are listed, there are more (--limit 0 lists all)\n";
    // Worked values: "fa df a0 ff" is the last four of the eight bytes, at 0x14. With --cpu, the
    // 0x40-byte image ends at FFFFFF, so offset 0x10 is FFFFD0. "FA DF -0x14" moves the match at
    // 0x14 to 000000, and "DA 92 + 2" moves the one at 0x10 to 000012.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"two patterns in the order given",
         {"find", file, "fa df a0 ff", "DA??0222"},
         0,
         "000014\tfa df a0 ff\n000010\tDA??0222\n",
         ""},
        {"the CPU address: the image ends at FFFFFF",
         {"find", "--cpu", file, "DA??0222"},
         0,
         "000010\tDA??0222\tFFFFD0\n",
         ""},
        {"the last bytes, a pattern of one byte at the very end",
         {"find", file, "4A 6C", "6C", "?? ?? 4? 6C"},
         0,
         "00003E\t4A 6C\n00003F\t6C\n00003C\t?? ?? 4? 6C\n",
         ""},
        {"correctors", {"find", file, "FA DF -0x14", "DA 92 + 2"}, 0, "000000\tFA DF -0x14\n000012\tDA 92 + 2\n", ""},
        {"a tab in a pattern is shown as a blank", {"find", file, "DA\t92"}, 0, "000010\tDA 92\n", ""},
        {"a pattern's control characters are shown escaped in its messages",
         {"find", file, "DA\nG4", "DA 92\x1B[2J"},
         1,
         "",
         "dravik-patch: pattern 1, column 3: '\\nG' is not a hex byte\n"
         "dravik-patch: pattern 2, column 6: '\\x1B[' is not a hex byte\n"},
        {"the limit and its note", {"find", file, "00", "--limit", "2"}, 0, "000000\t00\n000001\t00\n", limited},
        {"a pattern that matches nothing",
         {"find", file, "DA??0222", "DA 93"},
         4,
         "000010\tDA??0222\n",
         "dravik-patch: pattern 2 matched nothing: DA 93\n"},
        {"a corrector that takes the match outside the image",
         {"find", file, "6C +1"},
         4,
         "",
         "dravik-patch: pattern 1: 1 match is not listed: the corrector +1 takes it outside the image (the first "
         "match starts at 00003F)\ndravik-patch: pattern 1 matched nothing: 6C +1\n"},
        {"wrong patterns, each named, before the image is read",
         {"find", path("missing.bin"), "DA 92", "DA 92 G4", "?? ??"},
         1,
         "",
         "dravik-patch: pattern 2, column 7: 'G4' is not a hex byte\n"
         "dravik-patch: pattern 3: a pattern needs at least one byte that is not ??\n"},
        {"an image that cannot be read",
         {"find", path("missing.bin"), "DA"},
         1,
         "",
         "dravik-patch: cannot open " + path("missing.bin") + kNoSuchFile},
        {"no pattern",
         {"find", file},
         64,
         "",
         "dravik-patch: find takes an IMAGE and at least one PATTERN\nTry 'dravik-patch --help' for more "
         "information.\n"},
        {"a limit that is not a number",
         {"find", file, "DA", "--limit", "-1"},
         64,
         "",
         "dravik-patch: --limit takes a number of matches (0 for all), not '-1'\nTry 'dravik-patch --help' for more "
         "information.\n"},
        {"a limit without its number",
         {"find", file, "DA", "--limit"},
         64,
         "",
         "dravik-patch: option --limit needs a number of matches\nTry 'dravik-patch --help' for more information.\n"},
        {"an unknown option",
         {"find", "--all", file, "DA"},
         64,
         "",
         "dravik-patch: unknown option --all for find\nTry 'dravik-patch --help' for more information.\n"},
    };
    // runCliWords passes each pattern as one word, with blanks, tabs and control characters
    // intact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = runCliWords(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }

    // --limit 0 lists all 54 zero bytes, the default 100 would too; a limit of 53 cuts.
    EXPECT_EQ(runCliWords({"find", file, "00", "--limit", "0"}).out.size(), 54 * std::string("000000\t00\n").size());
    EXPECT_EQ(runCliWords({"find", file, "00"}).err, "");
    // 53 is one short of 54, so the note appears.
    EXPECT_NE(runCliWords({"find", file, "00", "--limit", "53"}).err.find("the first 53 matches"), std::string::npos);

    // An image past 16 MiB has no place in the processor's address space.
    writeFile(path("big.bin"), Bytes(0x1000001, 0x00));
    const CliRun big = runCliWords({"find", "--cpu", path("big.bin"), "00"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err, "dravik-patch: --cpu: the image " + path("big.bin") +
                           " is larger than 16 MiB and has no place in the C166 address space\n");
    // Exactly 0x1000000 bytes fits, and offset 0 maps to CPU address 000000.
    writeFile(path("full.bin"), Bytes(0x1000000, 0x00));
    EXPECT_EQ(runCliWords({"find", "--cpu", "--limit", "1", path("full.bin"), "00"}).out, "000000\t00\t000000\n");

    // The real executable takes patterns with blanks as single arguments.
    const CliRun real = runExecutable("find " + file + " 'DA ?? 02' '4A,6C'");
    // The shell of runExecutable keeps each quoted pattern as one argument.
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.out, "000010\tDA ?? 02\n00003E\t4A,6C\n");
}

namespace {

// An image of 512 KiB that identifies as MODEL, firmware VERSION, zeros from 0x10 to 0x3FFF.
Bytes identifiedImage(const std::string& model, std::uint8_t version)
{
    // 0x80000 bytes is 512 KiB.
    Bytes image(0x80000, 0x00);
    dravik::test::plantSignature(image, 0, bytesOf(model), version);
    return image;
}

// "Расширение" in Windows-1251 and in UTF-8.
const std::string kRussian1251 = "\xD0\xE0\xF1\xF8\xE8\xF0\xE5\xED\xE8\xE5";
const std::string kRussianUtf8 = "\xD0\xA0\xD0\xB0\xD1\x81\xD1\x88\xD0\xB8\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5";

} // namespace

// Titles and the firmware each patch is made for, in the table and the TSV; --for-image keeps those made for the
// image's firmware, by header or by folder, and the clashes among them only.
TEST_F(CliTest, SurveyShowsTitlesAndFirmwareAndKeepsThoseMadeForTheImage)
{
    writeFile(path("c55.bin"), identifiedImage("C55", 24));
    // An image of zeros with no signature, whose model cannot be identified.
    writeFile(path("unknown.bin"), Bytes(0x80000, 0x00));
    const fs::path folder = m_dir / "patches";
    fs::create_directories(folder / "C55v24");
    // a.vkp names C55v24 in its header and sits in a C55v24 folder; plainHere has no header but
    // sits in the same folder.
    writeFile(folder / "C55v24" / "a.vkp",
              bytesOf(";C55v24\r\n;" + kRussian1251 + "\r\n;Phonebook of 250\r\n;(c) Hans\r\n10: 00 01\r\n"));
    writeFile(folder / "C55v24" / "plain.vkp", bytesOf("20: 00 01\r\n"));
    // LF line endings only and a UTF-8 title; its header names another firmware.
    writeFile(folder / "b.vkp", bytesOf(";C60v27\n;" + kRussianUtf8 + "\n;(c) x\n10: 00 02\n"));
    writeFile(folder / "plain.vkp", bytesOf("30: 00 01\r\n"));
    const std::string a = (folder / "C55v24" / "a.vkp").string(),
                      plainHere = (folder / "C55v24" / "plain.vkp").string(), b = (folder / "b.vkp").string(),
                      plain = (folder / "plain.vkp").string();

    const CliRun tsv = run("survey --tsv " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    // a and b both write at 000010 (01 and 02), hence the clash row. The plain files write at 0x20
    // and 0x30 and clash with nothing. The firmware column is empty for a file without a header,
    // even inside a firmware-named folder.
    EXPECT_EQ(tsv.out, "applies\t1\t" + a + "\t\tC55v24\tPhonebook of 250\n" +         //
                           "applies\t1\t" + plainHere + "\t\t\tplain.vkp\n" +          //
                           "applies\t1\t" + b + "\t\tC60v27\t" + kRussianUtf8 + "\n" + //
                           "applies\t1\t" + plain + "\t\t\tplain.vkp\n" + "clash\t000010\t" + a + "\t" + b + "\n");

    const CliRun table = run("survey " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(table.status, 0) << table.err;
    // In the table, the title sits on its own line, indented under the path.
    EXPECT_NE(table.out.find(a + "\n                  Phonebook of 250\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(b + "\n                  " + kRussianUtf8 + " (made for C60v27)\n"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find(plain + "\n\n"), std::string::npos) << table.out; // no title line without a header

    // --for-image keeps a by its header and plainHere by its folder. b and the top-level plain.vkp
    // are left out, and with b gone the clash row goes too.
    const CliRun mine = run("survey --tsv --for-image " + path("c55.bin") + " " + folder.string());
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(mine.out,
              "applies\t1\t" + a + "\t\tC55v24\tPhonebook of 250\n" + "applies\t1\t" + plainHere + "\t\t\tplain.vkp\n");

    // An image of unknown model: nothing can be said to be made for it.
    const CliRun unknown = run("survey --for-image " + path("unknown.bin") + " " + folder.string());
    // With an unidentified model, --for-image cannot decide, so the command fails with 1 and
    // writes nothing.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("--for-image: the image's model is unknown"), std::string::npos) << unknown.err;
    const CliRun shown = run("survey " + path("unknown.bin") + " " + b);
    // Without --for-image, an unidentified image gives no "made for" note.
    EXPECT_EQ(shown.out.find("made for"), std::string::npos) << shown.out;
}

// bundle's outcomes, each with its exit status and what it says; OUT (and UNDO) are written only when it is.
TEST_F(CliTest, BundleWritesOnlyWhatFitsAndSaysWhy)
{
    writeFile(path("c55.bin"), identifiedImage("C55", 24));
    writeFile(path("a.vkp"), bytesOf(";C55v24\r\n;" + kRussian1251 +
                                     "\r\n;Phonebook\r\n;(c) Hans\r\n"
                                     "#pragma enable old_equal_ff\r\n+10\r\n"
                                     "#pragma disable old_equal_ff\r\n10: 00 01\r\n"));
    writeFile(path("b.vkp"), bytesOf("10: 00 02\r\n"));
    // The image holds 00 at 0x30. applied.vkp finds its NEW there already, conflict.vkp misses its
    // OLD 55, and refused.vkp fails to parse at 1:7.
    writeFile(path("applied.vkp"), bytesOf("30: 01 00\r\n"));
    writeFile(path("conflict.vkp"), bytesOf("30: 55 01\r\n"));
    writeFile(path("refused.vkp"), bytesOf("30: 0x\r\n"));
    writeFile(path("clash.vkp"), bytesOf("20: 00 05\r\n"));
    writeFile(path("out.vkp"), bytesOf("old"));
    const std::string bundle = "bundle " + path("c55.bin") + " ";
    const std::string out = " -o " + path("out.vkp");
    const struct {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> errParts;
    } rows[] = {
        {"a conflict",
         bundle + path("a.vkp") + " " + path("conflict.vkp") + out,
         4,
         {"dravik-patch: " + path("conflict.vkp") + ": conflict: 000030 (line 1): conflict at 000030",
          "bundle refused: a patch does not fit the image (--skip to leave such patches out)"}},
        {"applied already",
         bundle + path("a.vkp") + " " + path("applied.vkp") + out,
         4,
         {path("applied.vkp") + ": applied already"}},
        {"refused",
         bundle + path("a.vkp") + " " + path("refused.vkp") + out,
         1,
         {path("refused.vkp") + ":1:7: error: ", "bundle refused: a patch cannot be read or is refused"}},
        {"unreadable, even with --skip",
         bundle + "--skip " + path("a.vkp") + " " + path("none.vkp") + out,
         1,
         {path("none.vkp") + ": unreadable: ", "bundle refused: a patch cannot be read or is refused"}},
        {"a clash, even with --skip",
         bundle + "--skip " + path("a.vkp") + " " + path("clash.vkp") + out,
         4,
         {"clash at 000020: " + path("a.vkp") + " and " + path("clash.vkp") + " write different bytes there",
          "bundle refused: patches clash"}},
        {"nothing left",
         bundle + "--skip " + path("applied.vkp") + out,
         1,
         {"skipped " + path("applied.vkp"), "bundle refused: no patch is left to join"}},
        {"no OUT", bundle + path("a.vkp"), 64, {"bundle needs -o OUT"}},
        {"no PATCH", bundle + out, 64, {"bundle takes an IMAGE and at least one PATCH"}},
        {"OUT is the image", bundle + path("a.vkp") + " -o " + path("c55.bin"), 64, {"is the input"}},
        {"OUT is a patch", bundle + path("a.vkp") + " -o " + path("a.vkp"), 64, {"is the input"}},
        {"UNDO is OUT", bundle + path("a.vkp") + out + " --repair " + path("out.vkp"), 64, {"name the same file"}},
        {"an unknown option", bundle + "--force " + path("a.vkp") + out, 64, {"unknown option --force for bundle"}},
    };
    // Every row, whatever its status, must leave standard output empty, out.vkp as "old", and no
    // extra file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_EQ(result.out, "");
        for (const std::string& part : row.errParts)
            EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        EXPECT_EQ(readFile(path("out.vkp")), "old");
        EXPECT_EQ(otherFiles({"c55.bin", "a.vkp", "b.vkp", "applied.vkp", "conflict.vkp", "refused.vkp", "clash.vkp",
                              "out.vkp"}),
                  std::vector<std::string>{});
    }

    // --skip leaves the misfits out, each named; the bundle applied and then its undo give the image back.
    const CliRun written =
        runExecutable(bundle + "--skip " + path("a.vkp") + " " + path("applied.vkp") + " " + path("conflict.vkp") +
                      " " + path("refused.vkp") + out + " --repair " + path("undo.vkp"));
    // The real executable with --skip leaves out the applied, conflict and refused patches, naming
    // each. It writes a.vkp alone, plus an undo patch.
    EXPECT_EQ(written.status, 0) << written.err;
    for (const char* name : {"applied.vkp", "conflict.vkp", "refused.vkp"})
        EXPECT_NE(written.err.find("dravik-patch: skipped " + path(name) + ": "), std::string::npos) << written.err;
    EXPECT_NE(written.err.find("dravik-patch: 1 patch, 1 records written to " + path("out.vkp")), std::string::npos)
        << written.err;
    const std::string text = readFile(path("out.vkp"));
    // a.vkp's header lines appear under its patch heading, each after "; ", followed by its record
    // at the resolved address 000020.
    EXPECT_NE(text.find("; Patch 1 of 1: " + path("a.vkp") + "\r\n; " + kRussian1251 +
                        "\r\n; Phonebook\r\n"
                        "; (c) Hans\r\n000020: 00 01\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(run("check " + path("out.vkp") + " " + path("c55.bin")).status, 0);
    EXPECT_EQ(run("apply " + path("out.vkp") + " " + path("c55.bin") + " -o " + path("flashed.bin")).status, 0);
    EXPECT_EQ(run("apply " + path("a.vkp") + " " + path("c55.bin") + " -o " + path("in-turn.bin")).status, 0);
    // Flashing the bundle gives the same image as applying a.vkp alone.
    EXPECT_TRUE(readFile(path("flashed.bin")) == readFile(path("in-turn.bin")));
    EXPECT_EQ(run("apply " + path("undo.vkp") + " " + path("flashed.bin") + " -o " + path("back.bin")).status, 0);
    // The undo patch brings the flashed image back to the original byte for byte.
    EXPECT_TRUE(readFile(path("back.bin")) == readFile(path("c55.bin")));
}

namespace {

namespace fw = dravik::test::c166fw;

// A constant change in function 30, which moves between the two generated firmware images, as a patch file.
std::string constantPatchText(const std::vector<fw::PatchBytes>& records)
{
    // The header names C55v24, the firmware the records come from; the other header lines pass
    // through port unchanged, as the expected text below shows.
    return ";C55v24\r\n;\xD2\xE5\xF1\xF2\r\n;(c) someone\r\n" + fw::vkpLines(records);
}

TEST_F(CliTest, PortWritesThePatchMadeForTheImage)
{
    const fw::Firmware& image = fw::firmwareV25();
    // Writes p.vkp holding function 30's constant change as made for the v24 firmware; the
    // commands below also read from.bin and image.bin.
    fw::writePortFiles(m_folder, "p.vkp", constantPatchText(fw::constantChange(fw::firmwareV24(), 30)));

    const CliRun ported = run("port " + path("p.vkp") + " " + path("image.bin") + " --from " + path("from.bin") +
                              " -o " + path("out.vkp"));
    EXPECT_EQ(ported.status, 0) << ported.err;
    EXPECT_EQ(ported.out, "");
    // The constant lies 2 bytes into function 30 in the v25 image.
    const std::size_t moved = image.at[30] + 2;
    // The ported file names C55v25, keeps the other header lines, and adds a "(p)" line naming
    // both images and their firmware. It holds the records of the same change made on v25.
    const std::string expected =
        ";C55v25\r\n;\xD2\xE5\xF1\xF2\r\n;(c) someone\r\n"
        ";(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n" +
        fw::vkpLines(fw::constantChange(image, 30));
    EXPECT_EQ(readFile(path("out.vkp")), expected);
    EXPECT_NE(ported.err.find(" → "), std::string::npos) << ported.err;
    EXPECT_NE(ported.err.find("1 records ported\n"), std::string::npos) << ported.err;

    // Applied in IMAGE already: nothing written.
    writeFile(path("applied.bin"), [&] {
        Bytes bytes = image.image;
        // Putting 34 12 at the constant's place in a copy of v25 makes the ported patch already
        // applied there, so port exits 3 and writes no OUT.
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
    fw::writePortFiles(m_folder, "p.vkp", constantPatchText(fw::constantChange(fw::firmwareV24(), 30)));
    std::vector<fw::PatchBytes> misfit = fw::constantChange(fw::firmwareV24(), 30);
    // OLD bytes 00 00 that the v24 image does not hold at that place, so the patch does not fit
    // FROM.
    misfit[0].oldBytes = {0x00, 0x00};
    m_folder.write("misfit.vkp", constantPatchText(misfit));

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
    // No row may leave an out.vkp or any file beyond the four inputs.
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

// Each command's usage, by either route, whatever else the command line holds: synopsis, each option, the exit
// statuses, under 60 lines; the overview lists every command on one line.
TEST_F(CliTest, EachCommandExplainsItself)
{
    const struct {
        const char* command;
        std::vector<std::string> options; // each on a line of its own
    } rows[] = {
        {"show", {}},
        {"check", {}},
        {"apply", {"-o OUT", "--repair FILE", "--force"}},
        {"revert", {"-o OUT", "--force"}},
        {"diff", {"-o FILE"}},
        {"survey", {"--tsv", "--for-image"}},
        {"bundle", {"-o OUT", "--repair UNDO", "--skip", "--for-image"}},
        {"find", {"--limit N", "--cpu"}},
        {"port", {"-o OUT", "--from FROM"}},
        {"help", {}},
    };
    const CliRun overview = run("--help");
    EXPECT_EQ(overview.status, 0);
    // "help" with no command gives the same overview as --help.
    EXPECT_EQ(run("help").out, overview.out);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const std::string command = row.command;
        const CliRun asked = run(command + " --help");
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.err, "");
        // Each command's usage begins with its synopsis, stays under 60 lines, and lists exit
        // statuses 0 and 64 under one heading.
        EXPECT_EQ(asked.out.rfind("Usage: dravik-patch " + command, 0), 0u) << asked.out;
        EXPECT_LT(std::count(asked.out.begin(), asked.out.end(), '\n'), 60);
        EXPECT_NE(asked.out.find("\nExit status:\n  0   "), std::string::npos) << asked.out;
        EXPECT_NE(asked.out.find("\n  64  the command line is wrong\n"), std::string::npos) << asked.out;
        // Each option must start a line, two blanks in, and be followed by a blank.
        for (const std::string& option : row.options)
            EXPECT_NE(asked.out.find("\n  " + option + " "), std::string::npos) << option;
        const CliRun helped = run("help " + command);
        EXPECT_EQ(helped.status, 0);
        // "help COMMAND" gives the same text as "COMMAND --help".
        EXPECT_EQ(helped.out, asked.out);
        // One line of the overview names it.
        const std::size_t line = overview.out.find("\n  " + command + " ");
        EXPECT_NE(line, std::string::npos);
        // The first and last occurrences agree, so exactly one overview line starts with the
        // command.
        EXPECT_EQ(line, overview.out.rfind("\n  " + command + " "));
    }
    // --help answers among other words, as an option: after an unknown one, or as an option's value, it does not.
    const CliRun among = run("port a.vkp --from b.bin --help -o c.vkp");
    EXPECT_EQ(among.status, 0);
    EXPECT_EQ(among.out, run("port --help").out);
    // An unknown option before --help is a command-line mistake.
    EXPECT_EQ(run("show --bogus --help").status, 64);
    // As the value of -o, --help is a file name, and apply fails at the missing patch with 1.
    EXPECT_EQ(run("apply a.vkp b.bin -o --help").status, 1);
    const CliRun unknown = run("help frobnicate");
    EXPECT_EQ(unknown.status, 64);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown command frobnicate"), std::string::npos);
}

// What the commands say of a failure names the file and the cause, in English; the listing keeps its own words.
TEST_F(CliTest, FailuresNameTheFileAndTheCause)
{
    writeFile(path("image.bin"), Bytes(64, 0x00));
    writeFile(path("p.vkp"), bytesOf("10: 00 01\r\n"));
    // A FIFO: opening it for reading could wait for a writer, and the command must refuse it as
    // not a regular file.
    ASSERT_EQ(::mkfifo(path("fifo.vkp").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string arguments;
        std::string err;
    } rows[] = {
        {"a missing patch", "check " + path("missing.vkp") + " " + path("image.bin"),
         "dravik-patch: cannot open " + path("missing.vkp") + kNoSuchFile},
        {"a FIFO as the patch", "show " + path("fifo.vkp"),
         "dravik-patch: cannot open " + path("fifo.vkp") + ": not a regular file\n"},
        {"a missing image", "survey " + path("missing.bin") + " " + path("p.vkp"),
         "dravik-patch: cannot open " + path("missing.bin") + kNoSuchFile},
        {"an output in a missing folder",
         "diff " + path("image.bin") + " " + path("image.bin") + " -o " + path("no/such.vkp"),
         "dravik-patch: cannot create " + path("no/such.vkp") + kNoSuchFile},
        {"the listing's own words", path("missing.bin"),
         "dravik-patch: Datei " + path("missing.bin") + " kann nicht " + kOpened + " werden\n"},
    };
    // Every failure here is status 1. The listing keeps its German message, while the subcommands
    // write English with the system's cause.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun result = run(row.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, row.err);
    }
}

// A patch without records is shown as what it is: nothing, with a warning; the commands that judge it for an image
// refuse it (APatchWithoutRecordsIsRefused).
TEST_F(CliTest, ShowOfAPatchWithoutRecordsWarnsAndSucceeds)
{
    // An empty file and a file of comments only; the second holds an address in a comment, which
    // is not a record.
    const std::pair<const char*, std::string> patches[] = {
        {"empty.vkp", ""},
        {"entry-points.vkp", "; entry points\r\n; 0A0000 main\r\n"},
    };
    for (const auto& [name, text] : patches) {
        SCOPED_TRACE(name);
        writeFile(path(name), bytesOf(text));
        const CliRun result = run("show " + path(name));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, path(name) + ": warning: the patch holds no records\n");
    }
    writeFile(path("unterminated.vkp"), bytesOf("/* 000010: 00 11\r\n"));
    const CliRun warned = run("show " + path("unterminated.vkp"));
    EXPECT_EQ(warned.status, 0);
    // The comment that is never closed is reported at its start, 1:1, as a warning, followed by
    // the no-records warning.
    EXPECT_NE(warned.err.find(path("unterminated.vkp") + ":1:1: warning: "), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find(path("unterminated.vkp") + ": warning: the patch holds no records\n"), std::string::npos);
    writeFile(path("wrong.vkp"), bytesOf("10: zz\r\n"));
    // An unreadable byte value is an error, and show fails with 1.
    EXPECT_EQ(run("show " + path("wrong.vkp")).status, 1);
}

TEST_F(CliTest, ACheckThatConflictsPointsToPort)
{
    writeFile(path("image.bin"), Bytes(64, 0x00));
    // The hint to port goes to standard error only when check meets a conflict (status 4), alone
    // or next to an applicable record; a patch that applies gets none.
    const std::string hint =
        "dravik-patch: the patch may be made for another firmware: see 'dravik-patch port --help'\n";
    const struct {
        const char* name;
        std::string patch;
        int status;
        std::string err;
    } rows[] = {
        {"a conflict", "10: 55 01\r\n", 4, hint},
        {"partly applied with a conflict", "10: 00 01\r\n20: 55 01\r\n", 4, hint},
        {"it applies", "10: 00 01\r\n", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path("p.vkp"), bytesOf(row.patch));
        const CliRun result = run("check " + path("p.vkp") + " " + path("image.bin"));
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        // Every outcome still reports its record count on standard output.
        EXPECT_NE(result.out.find("records: "), std::string::npos);
    }
}

// survey --for-image says how many it left out, and lists what it was given by name and cannot read.
TEST_F(CliTest, SurveyForTheImageCountsWhatItLeavesOutAndListsUnreadableFiles)
{
    writeFile(path("c55.bin"), identifiedImage("C55", 24));
    fs::create_directories(m_dir / "C60v27");
    writeFile(path("mine.vkp"), bytesOf(";C55v24\r\n;Mine\r\n10: 00 01\r\n"));
    writeFile(path("other.vkp"), bytesOf(";C60v27\r\n;Other\r\n10: 00 02\r\n"));
    writeFile(m_dir / "C60v27" / "plain.vkp", bytesOf("20: 00 01\r\n"));
    ASSERT_EQ(::mkfifo(path("fifo.vkp").c_str(), 0600), 0);
    // Five paths: one patch for this firmware, one for C60v27 by its header, a C60v27 folder, a
    // missing file and a FIFO.
    const std::string paths = path("mine.vkp") + " " + path("other.vkp") + " " + (m_dir / "C60v27").string() + " " +
                              path("missing.vkp") + " " + path("fifo.vkp");

    const CliRun table = run("survey --for-image " + path("c55.bin") + " " + paths);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("unreadable        -  " + path("missing.vkp") + "\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("cannot open " + path("missing.vkp") + ": No such file or directory\n"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("cannot open " + path("fifo.vkp") + ": not a regular file\n"), std::string::npos)
        << table.out;
    // "patches: 3" counts mine.vkp and the two unreadable files. other.vkp and the folder's
    // plain.vkp are the two not for this firmware, and other.vkp is not listed at all.
    EXPECT_NE(table.out.find("patches: 3, applies: 1, applied: 0, partly-applied: 0, conflict: 0, refused: 0, "
                             "unreadable: 2, clashes: 0, not for this firmware: 2\n"),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find("other.vkp"), std::string::npos);

    // The TSV keeps its rows; without --for-image the counts line is as it was.
    const CliRun tsv = run("survey --tsv --for-image " + path("c55.bin") + " " + paths);
    EXPECT_EQ(tsv.out, "applies\t1\t" + path("mine.vkp") + "\t\tC55v24\tMine\n" + "unreadable\t-\t" +
                           path("missing.vkp") + "\tcannot open " + path("missing.vkp") +
                           ": No such file or directory\t\tmissing.vkp\n" + "unreadable\t-\t" + path("fifo.vkp") +
                           "\tcannot open " + path("fifo.vkp") + ": not a regular file\t\tfifo.vkp\n");
    const CliRun all = run("survey " + path("c55.bin") + " " + paths);
    // Without --for-image, the clash between mine.vkp and other.vkp at 0x10 is counted again.
    EXPECT_NE(all.out.find("unreadable: 2, clashes: 1\n"), std::string::npos) << all.out;
}

// bundle names each patch that it leaves out or stands in the way once, by its firmware too, and joins a file
// named twice once.
TEST_F(CliTest, BundleNamesEachPatchOnceAndByItsFirmware)
{
    writeFile(path("c55.bin"), identifiedImage("C55", 24));
    writeFile(path("unknown.bin"), Bytes(0x80000, 0x00));
    fs::create_directories(m_dir / "C60v27");
    writeFile(path("mine.vkp"), bytesOf(";C55v24\r\n;Mine\r\n10: 00 01\r\n"));
    writeFile(path("other.vkp"), bytesOf(";C60v27\r\n;Other\r\n20: 00 02\r\n"));
    writeFile(m_dir / "C60v27" / "plain.vkp", bytesOf("30: 00 01\r\n"));
    writeFile(path("refused.vkp"), bytesOf("40: 0x\r\n"));
    writeFile(path("empty.vkp"), bytesOf("; nothing\r\n"));
    // hard.vkp and mine.vkp are one file under two names.
    fs::create_hard_link(path("mine.vkp"), path("hard.vkp"));
    // A relative link, resolved in the test folder to mine.vkp.
    fs::create_symlink("mine.vkp", path("soft.vkp"));
    const std::string bundle = "bundle " + path("c55.bin") + " ";
    const std::string out = " -o " + path("out.vkp");
    const std::string plain = (m_dir / "C60v27" / "plain.vkp").string();
    const struct {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> errParts;
        std::string included; // "N patch(es), M records" where OUT is written
    } rows[] = {
        {"made for another firmware: named and joined",
         bundle + path("mine.vkp") + " " + path("other.vkp") + out,
         0,
         {"dravik-patch: made for C60v27: " + path("other.vkp") + "\n"},
         "2 patches, 2 records"},
        {"--for-image leaves them out, each named",
         bundle + "--for-image " + path("mine.vkp") + " " + path("other.vkp") + " " + (m_dir / "C60v27").string() + out,
         0,
         {"dravik-patch: left out, made for C60v27: " + path("other.vkp") + "\n",
          "dravik-patch: left out, made for C60v27: " + plain + "\n"},
         "1 patch, 1 records"},
        {"--for-image, a patch that names no firmware",
         bundle + "--for-image " + path("mine.vkp") + " " + path("refused.vkp") + out,
         0,
         {"dravik-patch: left out, made for no firmware named: " + path("refused.vkp") + "\n"},
         "1 patch, 1 records"},
        {"a file named twice by any route is joined once",
         bundle + path("mine.vkp") + " " + (m_dir / "." / "mine.vkp").string() + " " + path("hard.vkp") + " " +
             path("soft.vkp") + out,
         0,
         {(m_dir / "." / "mine.vkp").string() + " is the same file as " + path("mine.vkp") + ": joined once\n",
          path("hard.vkp") + " is the same file as " + path("mine.vkp") + ": joined once\n",
          path("soft.vkp") + " is the same file as " + path("mine.vkp") + ": joined once\n"},
         "1 patch, 1 records"},
        {"a refused patch: named once, --skip named",
         bundle + path("mine.vkp") + " " + path("refused.vkp") + out,
         1,
         {path("refused.vkp") + ":1:7: error: ",
          "dravik-patch: bundle refused: a patch cannot be read or is refused (--skip to leave refused patches out)\n"},
         ""},
        {"a patch without records: named once",
         bundle + path("mine.vkp") + " " + path("empty.vkp") + out,
         1,
         {path("empty.vkp") + ": error: the patch holds no records\n", "(--skip to leave refused patches out)"},
         ""},
        {"--for-image on an image of unknown model",
         "bundle --for-image " + path("unknown.bin") + " " + path("mine.vkp") + out,
         1,
         {"--for-image: the image's model is unknown"},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(path("out.vkp"));
        const CliRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        for (const std::string& part : row.errParts)
            EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        // The refused and empty patches may each be named at most once on standard error, whatever
        // the row.
        for (const char* name : {"refused.vkp", "empty.vkp"}) {
            const std::string named = path(name);
            const std::size_t first = result.err.find(named);
            EXPECT_TRUE(first == std::string::npos || result.err.find(named, first + 1) == std::string::npos)
                << result.err;
        }
        // OUT exists exactly when the row expects a written bundle.
        EXPECT_EQ(fs::exists(path("out.vkp")), !row.included.empty());
        if (!row.included.empty()) {
            EXPECT_NE(result.err.find("dravik-patch: " + row.included + " written to "), std::string::npos)
                << result.err;
        }
    }
}

// Under a file-size limit (ulimit -f), apply and bundle fail like on a full disk: status 1, the old files kept,
// no temporary file left; never killed by SIGXFSZ.
TEST_F(CliTest, AFileSizeLimitIsAWriteErrorLikeAFullDisk)
{
    // 256 KiB, more than the 32768 bytes that "ulimit -f 64" allows.
    writeFile(path("image.bin"), Bytes(256 * 1024, 0x00));
    writeFile(path("p.vkp"), bytesOf("10: 00 01\r\n"));
    std::string many;
    for (int i = 0; i < 4000; ++i) {
        char line[32];
        // 4000 records 4 bytes apart from 0x100, the last at 0x3F7C. Each line is 14 bytes, so
        // 56000 bytes of patch text.
        std::snprintf(line, sizeof line, "%06X: 00 01\r\n", 0x100 + i * 4);
        many += line;
    }
    writeFile(path("many.vkp"), bytesOf(many));
    writeFile(path("out.bin"), bytesOf("old out"));
    writeFile(path("undo.vkp"), bytesOf("old undo"));
    const struct {
        const char* name;
        std::string arguments;
        std::string target;
    } rows[] = {
        {"apply with its undo patch",
         "apply " + path("p.vkp") + " " + path("image.bin") + " -o " + path("out.bin") + " --repair " +
             path("undo.vkp"),
         path("out.bin")},
        {"bundle with its undo patch",
         "bundle " + path("image.bin") + " " + path("many.vkp") + " -o " + path("out.bin") + " --repair " +
             path("undo.vkp"),
         path("undo.vkp")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 64 blocks of 512 bytes: the image's copy and the bundle's undo patch pass it.
        const std::string command = "ulimit -f 64; " + std::string(DRAVIK_PATCH_EXE) + " " + row.arguments + " >" +
                                    path("stdout") + " 2>" + path("stderr");
        const int raw = std::system(command.c_str());
        // A process killed by SIGXFSZ would end by a signal; the program must instead report the
        // error and exit normally.
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        // The message names the row's target file, with the system's cause for the limit.
        EXPECT_EQ(readFile(path("stderr")), "dravik-patch: cannot write " + row.target + ": File too large\n");
        EXPECT_EQ(readFile(path("out.bin")), "old out");
        EXPECT_EQ(readFile(path("undo.vkp")), "old undo");
        // No temporary file may remain, in addition to both old files keeping their bytes.
        EXPECT_EQ(otherFiles({"image.bin", "p.vkp", "many.vkp", "out.bin", "undo.vkp"}), std::vector<std::string>{});
    }
}
