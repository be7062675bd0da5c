#include "PatchFile.h"
#include "PlatformError.h"
#include "Survey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace dravik;
using namespace dravik::vkp;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 00 01 02 ... FF 00 01 ...: every byte tells its offset.
Bytes countingImage(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i);
    return image;
}

// A folder of its own under the system's temporary folder, removed with the fixture.
class SurveyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() /
                 ("dravik-survey-" + std::string(test->name()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path plant(const fs::path& relative, const std::string& text) const
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path m_root;
    const Bytes m_image = countingImage(4096);
};

struct Expected {
    fs::path path;
    Verdict verdict;
    std::size_t records;
    std::string detail;
};

void expectEntries(const SurveyResult& result, const std::vector<Expected>& expected)
{
    ASSERT_EQ(result.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(pathText(expected[i].path));
        EXPECT_EQ(result.entries[i].path, expected[i].path);
        EXPECT_EQ(verdictName(result.entries[i].verdict), verdictName(expected[i].verdict));
        EXPECT_EQ(result.entries[i].records, expected[i].records);
        EXPECT_EQ(result.entries[i].detail, expected[i].detail);
    }
}

std::string clashText(const SurveyResult& result)
{
    StringSink sink;
    for (const Clash& clash : result.clashes)
        sink.text += std::to_string(clash.address) + " " + result.entries[clash.first].path.filename().string() + " " +
                     result.entries[clash.second].path.filename().string() + "\n";
    return sink.text;
}

} // namespace

// Every verdict planted in one folder: what checking each patch alone concludes, in sorted order; only .vkp files
// in any letter case, at any depth.
TEST_F(SurveyTest, EachPatchGetsTheVerdictOfItsCheck)
{
    const fs::path folder = m_root / "patches";
    const fs::path applies = plant("patches/a-applies.vkp", "; applies\r\n10: 10 AA\r\n11: 11 BB\r\n");
    const fs::path applied = plant("patches/b-applied.vkp", "20: FF 20\n21: 0x21\n");
    const fs::path partly = plant("patches/c-partly.VKP", "30: 30 BB\n40: FF 40\n");
    const fs::path conflict = plant("patches/d-conflict.vkp", "50: 50 AA\n60: 77 88\n0FFF: FFFF 0000\n");
    const fs::path pastEnd = plant("patches/e-past-end.Vkp", "0FFF: FF00 0000\n");
    const fs::path refused = plant("patches/f-refused.vkp", "10: 10 AA\n\n10: 123\n");
    const fs::path nested = plant("patches/sub/g-nested.vkp", "70: 70 AA\n");
    const fs::path empty = plant("patches/h-empty.vkp", "; no records\n");
    plant("patches/notes.txt", "10: 10 AA\n");
    plant("patches/vkp", "10: 10 AA\n");
    fs::create_directories(folder / "sub.vkp"); // a folder, whatever its name
    std::vector<Expected> expected = {
        {applies, Verdict::Applies, 2, ""},
        {applied, Verdict::Applied, 2, ""},
        {partly, Verdict::PartlyApplied, 2, ""},
        {conflict, Verdict::Conflict, 3, "000060 (line 2): conflict at 000060: the image holds 60, OLD has 77"},
        {pastEnd, Verdict::Conflict, 1, "000FFF (line 1): conflict: the record runs past the image's end"},
        {refused, Verdict::Refused, 0, "3:5: odd number of hex digits (3)"},
        {empty, Verdict::Refused, 0, "the patch holds no records"}, // a truncated download is not installed
    };
    // A patch that cannot be opened: a name that leads nowhere (where the system lets a test make one).
    std::error_code linkError;
    fs::create_symlink(m_root / "nowhere", folder / "i-dangling.vkp", linkError);
    if (!linkError)
        expected.push_back({folder / "i-dangling.vkp", Verdict::Unreadable, 0,
                            messages::withPath(messages::kCannotOpen, folder / "i-dangling.vkp")});
#ifndef _WIN32
    // A FIFO under a patch's name is unreadable at once: reading it would wait for a writer forever.
    ASSERT_EQ(::mkfifo((folder / "j-fifo.vkp").c_str(), 0600), 0);
    expected.push_back({folder / "j-fifo.vkp", Verdict::Unreadable, 0,
                        messages::withPath(messages::kCannotOpen, folder / "j-fifo.vkp")});
#endif
    expected.push_back({nested, Verdict::Applies, 1, ""}); // "sub" after "i-dangling.vkp" and "j-fifo.vkp"
    // Files given by name come in their place among the paths, whatever their names.
    const fs::path named = plant("named.txt", "10: 10 AA\n");
    const fs::path missing = m_root / "missing.vkp";

    const SurveyResult result = surveyPatches({named, folder, missing}, m_image.data(), m_image.size());
    expected.insert(expected.begin(), {named, Verdict::Applies, 1, ""});
    expected.push_back({missing, Verdict::Unreadable, 0, messages::withPath(messages::kCannotOpen, missing)});
    expectEntries(result, expected);
    EXPECT_EQ(result.count(Verdict::Applies), 3u);
    EXPECT_EQ(result.count(Verdict::Conflict), 2u);
    // named.txt writes what a-applies writes: no clash.
    EXPECT_EQ(clashText(result), "");
}

TEST_F(SurveyTest, ClashesArePairsThatWriteDifferentBytesAtOneAddress)
{
    // a writes 11 22 at 100 (its second record over its first: the later record's bytes stay); b writes 22 at 101
    // like a; c writes 11 at 101.
    plant("a.vkp", "100: 0001 1111\n101: 11 22\n");
    plant("b.vkp", "101: 01 22\n");
    plant("c.vkp", "101: 01 11\n");
    // d and e agree over 200..207 and differ first at 208; f is applied already and differs from d at 200.
    plant("d.vkp", "200: 000102030405060708 AAAAAAAAAAAAAAAAAA\n");
    plant("e.vkp", "200: 0001 AAAA\n202: 02030405060708 AAAAAAAAAAAABB\n");
    plant("f.vkp", "200: 00 00\n");
    // Patches that neither apply nor are applied clash with nothing.
    plant("g-conflict.vkp", "100: 0001 3333\n300: 77 00\n");
    plant("h-refused.vkp", "100: 0001 3333\n300: 0y\n");
    // Three copies of one patch clash with none of each other, but each with what writes otherwise.
    plant("i1.vkp", "400: 00 01\n");
    plant("i2.vkp", "400: 00 01\n");
    plant("i3.vkp", "400: 00 01\n");
    plant("j.vkp", "3FF: FF00 0202\n");

    const SurveyResult result = surveyPatches({m_root}, m_image.data(), m_image.size());
    EXPECT_EQ(clashText(result),
              "257 a.vkp c.vkp\n"
              "257 b.vkp c.vkp\n"
              "520 d.vkp e.vkp\n"
              "512 d.vkp f.vkp\n"
              "512 e.vkp f.vkp\n"
              "1024 i1.vkp j.vkp\n"
              "1024 i2.vkp j.vkp\n"
              "1024 i3.vkp j.vkp\n");
}

// Two threads or one, the same entries in the same order and the same clashes.
TEST_F(SurveyTest, TheResultDoesNotDependOnTheThreads)
{
    std::mt19937 random(13);
    for (int i = 0; i < 60; ++i) {
        std::string text;
        for (int r = 0; r < 1 + i % 7; ++r) {
            const unsigned address = random() % 300;                           // crowded: patches share addresses
            const unsigned old = i % 4 == 0 && r == 0 ? 0x99 : address & 0xFF; // every fourth patch a conflict
            char line[64];
            std::snprintf(line, sizeof line, "%X: %02X %02X\n", address, old, static_cast<unsigned>(random() % 4));
            text += line;
        }
        if (i % 17 == 5)
            text += "10: 1\n";
        char name[32];
        std::snprintf(name, sizeof name, "p%d/%d.vkp", i % 5, i);
        plant(name, text);
    }
    const SurveyResult one = surveyPatches({m_root}, m_image.data(), m_image.size(), 1);
    ASSERT_EQ(one.entries.size(), 60u);
    EXPECT_FALSE(one.clashes.empty());
    for (unsigned threads : {2u, 3u}) {
        const SurveyResult more = surveyPatches({m_root}, m_image.data(), m_image.size(), threads);
        ASSERT_EQ(more.entries.size(), one.entries.size());
        for (std::size_t i = 0; i < one.entries.size(); ++i) {
            EXPECT_EQ(more.entries[i].path, one.entries[i].path);
            EXPECT_EQ(more.entries[i].verdict, one.entries[i].verdict);
            EXPECT_EQ(more.entries[i].detail, one.entries[i].detail);
        }
        EXPECT_EQ(clashText(more), clashText(one));
    }
}

TEST_F(SurveyTest, TheTableAndTheTsv)
{
    const fs::path a = plant("a.vkp", "10: 10 AA\n");
    const fs::path b = plant("b.vkp", "10: 10 BB\n20: 20 CC\n");
#ifdef _WIN32
    const fs::path c = plant("c part.vkp", "10: 77 AA\n"); // no tabs in Windows names
    std::string tsvC;
    for (const char ch : pathText(c))
        tsvC += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    const std::string tsvTitleC = "c part.vkp";
#else
    const fs::path c = plant("c\tpart.vkp", "10: 77 AA\n");
    const std::string tsvC = pathText(m_root / "c\\tpart.vkp"); // escaped: the row names one file
    const std::string tsvTitleC = "c\\tpart.vkp";
#endif
    const fs::path d = plant("d.vkp", "10: 0x\n");
    SurveyResult result = surveyPatches({a, b, c, d}, m_image.data(), m_image.size());
    result.entries[1].records = 12345678; // wider than the heading

    StringSink table;
    writeSurveyTable(result, table);
    const std::string pa = pathText(a), pb = pathText(b), pc = pathText(m_root / "c part.vkp"), pd = pathText(d);
    EXPECT_EQ(table.text,
              "verdict    records  patch\n"
              "applies          1  " +
                  pa +
                  "\n"
                  "applies   12345678  " +
                  pb +
                  "\n"
                  "conflict         1  " +
                  pc +
                  "\n"
                  "                    000010 (line 1): conflict at 000010: the image holds 10, OLD has 77\n"
                  "refused          -  " +
                  pd +
                  "\n"
                  "                    1:7: unexpected the line's end: expected hex digits after '0x'\n"
                  "\n"
                  "clash at 000010: " +
                  pa + " and " + pb +
                  "\n"
                  "\n"
                  "patches: 4, applies: 2, applied: 0, partly-applied: 0, conflict: 1, refused: 1, "
                  "unreadable: 0, clashes: 1\n");

    StringSink tsv;
    writeSurveyTsv(result, tsv);
    // Backslashes escaped too: a Windows path's separators come doubled.
    const auto escaped = [](std::string text) {
        std::string out;
        for (const char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    EXPECT_EQ(tsv.text, "applies\t1\t" + escaped(pa) + "\t\t\ta.vkp\n" + "applies\t12345678\t" + escaped(pb) +
                            "\t\t\tb.vkp\n" + "conflict\t1\t" + tsvC +
                            "\t000010 (line 1): conflict at 000010: the image holds 10, OLD has 77\t\t" + tsvTitleC +
                            "\n" + "refused\t-\t" + escaped(pd) +
                            "\t1:7: unexpected the line's end: expected hex digits after '0x'\t\td.vkp\n" +
                            "clash\t000010\t" + escaped(pa) + "\t" + escaped(pb) + "\n");
}

TEST_F(SurveyTest, AnEmptyFolderGivesNoEntries)
{
    fs::create_directories(m_root / "empty");
    const SurveyResult result = surveyPatches({m_root / "empty"}, m_image.data(), m_image.size());
    EXPECT_TRUE(result.entries.empty());
    StringSink table;
    writeSurveyTable(result, table);
    EXPECT_EQ(table.text,
              "verdict  records  patch\n\npatches: 0, applies: 0, applied: 0, partly-applied: 0, "
              "conflict: 0, refused: 0, unreadable: 0, clashes: 0\n");
}

// Patches that all write one address clash in every pair: the list stops at kMaxClashesListed, the count does not,
// and each listed pair is one line with its first address and the number of the others.
TEST_F(SurveyTest, ClashesAreOneLineAPairAndTheListIsCapped)
{
    constexpr std::size_t kPatches = 1100;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < kPatches; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "10: 1011 %04X\n", static_cast<unsigned>(i));
        char name[32];
        std::snprintf(name, sizeof name, "many/p%04u.vkp", static_cast<unsigned>(i));
        paths.push_back(plant(name, text));
    }
    // Two that differ at three addresses: one line, the first address and two more.
    const fs::path a = plant("three-a.vkp", "100: 000102 AABBCC\n");
    const fs::path b = plant("three-b.vkp", "100: 000102 DDEEFF\n");
    const SurveyResult three = surveyPatches({a, b}, m_image.data(), m_image.size());
    ASSERT_EQ(three.clashes.size(), 1u);
    EXPECT_EQ(three.clashes[0].address, 0x100u);
    EXPECT_EQ(three.clashes[0].others, 2u);
    EXPECT_EQ(three.clashCount, 1u);

    const SurveyResult result = surveyPatches({m_root / "many"}, m_image.data(), m_image.size());
    ASSERT_EQ(result.entries.size(), kPatches);
    EXPECT_EQ(result.clashCount, kPatches * (kPatches - 1) / 2);
    ASSERT_EQ(result.clashes.size(), kMaxClashesListed);
    // By first, then second: patch 0 against every later one first.
    for (std::size_t k = 0; k < result.clashes.size(); ++k) {
        EXPECT_EQ(result.clashes[k].first, 0u);
        EXPECT_EQ(result.clashes[k].second, k + 1);
    }
    EXPECT_EQ(result.clashes[0].address, 0x11u); // 0000 against 0001: the second byte
    EXPECT_EQ(result.clashes[255].others, 0u);   // 0000 against 0100: the first byte
    EXPECT_EQ(result.clashes[256].others, 1u);   // 0000 against 0101: both

    StringSink table;
    writeSurveyTable(result, table);
    const std::size_t more = kPatches * (kPatches - 1) / 2 - kMaxClashesListed;
    const std::string moreLine = "\nand " + std::to_string(more) + " more clashes\n";
    EXPECT_NE(table.text.find(moreLine), std::string::npos);
    const std::string countLine = ", clashes: " + std::to_string(result.clashCount) + "\n";
    EXPECT_NE(table.text.find(countLine), std::string::npos);
    EXPECT_NE(table.text.find("clash at 000010 (and 1 more address): "), std::string::npos);
    StringSink tsv;
    writeSurveyTsv(result, tsv);
    const std::string moreRow = "\nmore-clashes\t" + std::to_string(more) + "\n";
    EXPECT_NE(tsv.text.find(moreRow), std::string::npos);
}

// One way to read a patch for every front end: the text, the parse under the name given, the lines that refuse
// it, or why it cannot be read. One buffer serves file after file.
TEST_F(SurveyTest, APatchFileIsReadParsedOrRefusedWithItsReason)
{
    struct Row {
        const char* name;
        fs::path path;
        bool readable;
        bool usable;
        std::vector<std::string> refusal; // with the path's text for NAME
        std::string unreadable;
    };
    const fs::path big = plant("big.vkp", "10: 10 AA\n20: 20 BB\n30: 30 CC\n; a longer patch read first\n");
    const fs::path good = plant("good.vkp", "10: 10 AA\n");
    const fs::path wrong = plant("wrong.vkp", "10: 10 AA\n10: 123\n");
    const fs::path empty = plant("empty.vkp", "; nothing\n");
    const fs::path folder = m_root / "folder.vkp";
    fs::create_directories(folder);
    const fs::path missing = m_root / "missing.vkp";
    const std::vector<Row> rows = {
        {"a longer patch", big, true, true, {}, ""},
        {"a patch that parses", good, true, true, {}, ""},
        {"errors", wrong, true, false, {pathText(wrong) + ":2:5: error: odd number of hex digits (3)"}, ""},
        {"no records", empty, true, false, {pathText(empty) + ": error: the patch holds no records"}, ""},
        {"missing", missing, false, false, {}, messages::withPath(messages::kCannotOpen, missing)},
        {"a folder", folder, false, false, {}, messages::withPath(messages::kCannotOpen, folder)},
    };
    std::string buffer;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PatchFile file = readPatchFile(row.path, buffer, pathText(row.path));
        EXPECT_EQ(file.readable(), row.readable);
        EXPECT_EQ(file.usable(), row.usable);
        EXPECT_EQ(refusalLines(file), row.refusal);
        EXPECT_EQ(file.unreadable, row.unreadable);
        if (row.readable) {
            std::ifstream in(row.path, std::ios::binary);
            EXPECT_EQ(file.text, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    EXPECT_EQ(refusedText("a.vkp"), "the patch a.vkp is refused");
}

// A cancelled survey stops with SurveyCancelled; the counters say how far it came.
TEST_F(SurveyTest, ProgressAndCancel)
{
    for (int i = 0; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.vkp", i);
        plant(name, "10: 10 AA\n");
    }
    std::atomic<std::size_t> total{0}, done{0};
    SurveyOptions options;
    options.total = &total;
    options.done = &done;
    const SurveyResult result = surveyPatches({m_root}, m_image.data(), m_image.size(), options);
    EXPECT_EQ(result.entries.size(), 50u);
    EXPECT_EQ(total.load(), 50u);
    EXPECT_EQ(done.load(), 50u);
    const std::atomic<bool> cancel{true};
    options.cancel = &cancel;
    EXPECT_THROW(surveyPatches({m_root}, m_image.data(), m_image.size(), options), SurveyCancelled);
}
