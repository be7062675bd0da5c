#include "PatchHeader.h"
#include "UnicodeText.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dravik;
using namespace dravik::vkp;

namespace {

// "Расширение", "Хороший" in UTF-8 and their Windows-1251 bytes.
const std::string kRussianUtf8 = "\xD0\xA0\xD0\xB0\xD1\x81\xD1\x88\xD0\xB8\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5";
const std::string kRussian1251 = "\xD0\xE0\xF1\xF8\xE8\xF0\xE5\xED\xE8\xE5";

TEST(Windows1251, RoundTripsTheCodePageAndMarksWhatItLacks)
{
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    const std::string utf8 = utf8FromWindows1251(everyByte);
    EXPECT_TRUE(isValidUtf8(utf8));
    EXPECT_EQ(windows1251FromUtf8(utf8), everyByte);
    EXPECT_EQ(utf8FromWindows1251(kRussian1251), kRussianUtf8);
    EXPECT_EQ(utf8FromWindows1251("\xA8\xB8\xB9"), "\xD0\x81\xD1\x91\xE2\x84\x96"); // Ё ё №

    const struct {
        const char* name;
        std::string utf8;
        std::string expected;
    } rows[] = {
        {"Cyrillic", kRussianUtf8, kRussian1251},
        {"ASCII", "Expansion of phonebook", "Expansion of phonebook"},
        {"a German umlaut the code page lacks", "M\xC3\xBCller", "M?ller"},
        {"a character beyond the BMP is one '?'",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"a stray byte",
         "a\xFF"
         "b",
         "a?b"},
        {"an overlong slash", "\xC0\xAF", "??"},
        {"a surrogate", "\xED\xA0\x80", "???"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windows1251FromUtf8(row.utf8), row.expected);
    }
    EXPECT_FALSE(isValidUtf8(kRussian1251));
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));
    EXPECT_TRUE(isValidUtf8(kRussianUtf8));
}

TEST(PatchHeader, FirmwareNames)
{
    const struct {
        const char* text;
        std::optional<Firmware> expected;
    } rows[] = {
        {"C55v24", Firmware{"C55", 24}},
        {"SL45iv56", Firmware{"SL45i", 56}},
        {"M55v91", Firmware{"M55", 91}},
        {"CX65V50", Firmware{"CX65", 50}},
        {"C55", std::nullopt},
        {"v24", std::nullopt},
        {"55v24", std::nullopt},
        {"C55 v24", std::nullopt},
        {"C55v24a", std::nullopt},
        {"C55v12345", std::nullopt},
        {"ABCDEFGHIJKLMNOPQv1", std::nullopt}, // a model name of 17 letters
        {"Hello", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<Firmware> firmware = parseFirmwareTag(row.text);
        ASSERT_EQ(firmware.has_value(), row.expected.has_value());
        if (firmware) {
            EXPECT_EQ(firmware->model, row.expected->model);
            EXPECT_EQ(firmware->version, row.expected->version);
        }
    }
    EXPECT_TRUE((Firmware{"sl45i", 56}).matches(Firmware{"SL45i", 56}));
    EXPECT_FALSE((Firmware{"C55", 24}).matches(Firmware{"C55", 25}));
    EXPECT_FALSE((Firmware{"C55", 24}).matches(Firmware{"C60", 24}));
    EXPECT_EQ(firmwareTag(Firmware{"SL45i", 56}), "SL45iv56");
}

TEST(PatchHeader, TheCollectionsShapes)
{
    const std::string english = "Expansion of phonebook up to 250 entries";
    const std::string tail =
        ";Version:\r\n;PatchID: 10604\r\n;Details: https://patches.kibab.com/patches/"
        "details.php5?id=10604\r\n\r\n#pragma enable old_equal_ff\r\n3C1A2: 55\r\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> firmware;
        std::vector<std::string> titles;
        std::string author;
        std::string shown;
    } rows[] = {
        {"Windows-1251",
         ";C55v24\r\n;" + kRussian1251 + "\r\n;" + english + "\r\n;(c) Hans\r\n" + tail,
         "C55v24",
         {kRussianUtf8, english},
         "Hans",
         english},
        {"UTF-8 with LF",
         ";C55v24\n;" + kRussianUtf8 + "\n;" + english + "\n;(c) Hans\n",
         "C55v24",
         {kRussianUtf8, english},
         "Hans",
         english},
        {"LF CR line ends, as the parser reads them",
         ";C55v24\n\r;" + kRussian1251 + "\n\r;" + english + "\n\r;(c) Hans\n\r" + tail,
         "C55v24",
         {kRussianUtf8, english},
         "Hans",
         english},
        {"CR line ends",
         ";C55v24\r;" + kRussian1251 + "\r;" + english + "\r;(c) Hans\r",
         "C55v24",
         {kRussianUtf8, english},
         "Hans",
         english},
        {"UTF-8 after a byte-order mark",
         "\xEF\xBB\xBF;C55v24\r\n;" + kRussianUtf8 + "\r\n;(C) Hans\r\n",
         "C55v24",
         {kRussianUtf8},
         "Hans",
         kRussianUtf8},
        {"one title line", ";SL45iv56\r\n;" + english + "\r\n;(c)Hans\r\n", "SL45iv56", {english}, "Hans", english},
        {"blanks and blank lines before it",
         "\r\n  ;  M55v91  \r\n; " + english + " \r\n;(c) \r\n",
         "M55v91",
         {english},
         "",
         english},
        {"no author line: two titles at most",
         ";C55v24\r\n;one\r\n;two\r\n;three\r\n",
         "C55v24",
         {"one", "two"},
         "",
         "two"},
        {"the header ends at a record", ";C55v24\r\n3C1A2: 00 55\r\n;(c) Hans\r\n", "C55v24", {}, "", "p.vkp"},
        {"a porter's credit ends the titles",
         ";C55v25\r\n;hook\r\n;(P) ported by dravik-patch\r\n;more\r\n",
         "C55v25",
         {"hook"},
         "",
         "hook"},
        {"control characters become blanks",
         ";C55v24\r\n;a\x1B[2Jb\x07\r\n;(c) x\r\n",
         "C55v24",
         {"a [2Jb"},
         "x",
         "a [2Jb"},
        {"no header", "3C1A2: 00 55\r\n", std::nullopt, {}, "", "p.vkp"},
        {"a first comment about something else",
         ";made for the C55\r\n;C55v24\r\n;Title\r\n",
         std::nullopt,
         {},
         "",
         "p.vkp"},
        {"a ;C55v24 further down", "3C1A2: 00 55\r\n;C55v24\r\n;Title\r\n", std::nullopt, {}, "", "p.vkp"},
        {"an empty text", "", std::nullopt, {}, "", "p.vkp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PatchHeader header = readPatchHeader(row.text);
        ASSERT_EQ(header.firmware.has_value(), row.firmware.has_value());
        if (header.firmware) {
            EXPECT_EQ(firmwareTag(*header.firmware), *row.firmware);
        }
        EXPECT_EQ(header.titles, row.titles);
        EXPECT_EQ(header.author, row.author);
        EXPECT_EQ(displayTitle(header, "folder/p.vkp"), row.shown);
    }
}

// The firmware line's place, by which a port renames it: the line's bytes without its line end or a byte-order mark,
// the first line with text only, within the first 16 lines; the header read from the text names the same firmware.
TEST(PatchHeader, FindsTheFirmwareLine)
{
    struct Place {
        std::size_t begin, end, number;
    };
    const std::string blankLines15 = [] {
        std::string lines;
        for (int i = 0; i < 15; ++i)
            lines += " \r\n";
        return lines;
    }();
    const struct {
        const char* name;
        std::string text;
        std::optional<Place> expected;
    } rows[] = {
        {"the first line", ";C55v24\r\n;Title\r\n", Place{0, 7, 1}},
        {"after a byte-order mark", "\xEF\xBB\xBF;C55v24\n", Place{3, 10, 1}},
        {"blanks around it, blank lines before it", "\n\r \t\r\n  ; M55v91 \r\n", Place{6, 17, 3}},
        {"the last line, without a line end", "\r\r;SL45iv56", Place{2, 11, 3}},
        {"on the 16th line", blankLines15 + ";C55v24\r\n", Place{45, 52, 16}},
        {"on the 17th line", blankLines15 + "\r\n;C55v24\r\n", std::nullopt},
        {"after a line with other text", "; a title\r\n;C55v24\r\n", std::nullopt},
        {"after a record", "3C1A2: 00 55\r\n;C55v24\r\n", std::nullopt},
        {"with more on the line", ";C55v24 beta\r\n", std::nullopt},
        {"a byte-order mark further on", ";x\r\n\xEF\xBB\xBF;C55v24\r\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FirmwareLine> line = findFirmwareLine(row.text);
        ASSERT_EQ(line.has_value(), row.expected.has_value());
        EXPECT_EQ(readPatchHeader(row.text).firmware.has_value(), line.has_value());
        if (!line)
            continue;
        EXPECT_EQ(line->begin, row.expected->begin);
        EXPECT_EQ(line->end, row.expected->end);
        EXPECT_EQ(line->number, row.expected->number);
        EXPECT_TRUE(line->firmware.matches(*readPatchHeader(row.text).firmware));
    }
}

TEST(PatchHeader, ALongTitleIsCutOnACharacterBoundary)
{
    std::string title;
    while (title.size() < 2000)
        title += kRussianUtf8;
    const PatchHeader header = readPatchHeader(";C55v24\n;x" + title + "\n");
    ASSERT_EQ(header.titles.size(), 1u);
    EXPECT_LE(header.titles[0].size(), 512u);
    EXPECT_GE(header.titles[0].size(), 500u);
    EXPECT_TRUE(isValidUtf8(header.titles[0]));
}

TEST(PatchHeader, TheFolderNamesTheFirmwareOfAPatchWithoutHeader)
{
    const PatchHeader none;
    EXPECT_EQ(firmwareTag(*patchFirmware(none, "all/C55v24/menu/p.vkp")), "C55v24");
    EXPECT_EQ(firmwareTag(*patchFirmware(none, "C55v24/S65v58/p.vkp")), "S65v58"); // the nearest folder
    EXPECT_FALSE(patchFirmware(none, "all/menu/C55v24.vkp").has_value());          // the file's own name
    const PatchHeader header = readPatchHeader(";C60v27\n;t\n");
    EXPECT_EQ(firmwareTag(*patchFirmware(header, "C55v24/p.vkp")), "C60v27");
}

} // namespace
