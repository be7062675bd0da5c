#include "HexText.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpDiff.h"
#include "VkpParser.h"
#include "VkpPatch.h"
#include "VkpRevert.h"
#include "VkpShow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dravik::vkp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns uppercase hex digits into bytes, skipping every other character, so table strings may
// group bytes with blanks; lowercase a-f is skipped as well, which is why the tables spell hex in
// uppercase. "0A 1B" gives {0x0A, 0x1B}; a last digit left without a partner is dropped.
Bytes hexBytes(std::string_view digits)
{
    Bytes bytes;
    // -1 while no first digit is pending; otherwise the high nibble waiting for its partner.
    int high = -1;
    for (char c : digits) {
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (value < 0)
            continue;
        if (high < 0) {
            high = value;
        } else {
            // Example: a pending 0xD followed by 0xC pushes 0xDC and clears the pending digit.
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    return bytes;
}

// Writes two uppercase digits per byte with no separators, the same form hexBytes reads back; an
// empty span gives "". {0x0A, 0xFF} gives "0AFF".
std::string hexText(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// A record as the tables write it: old == nullptr for a record without OLD; line 0 when it does not matter.
struct Rec {
    std::uint32_t address;
    const char* old;
    // NEW bytes in the form hexBytes reads, so blanks inside the string only group bytes for the
    // reader.
    const char* fresh;
    // Compared only when the case's anyLines is true; 0 makes describe leave out the "@line" part.
    std::uint32_t line = 0;
};

// "ADDRESS old=.. new=.. @line": one string a record, so that a failing comparison shows the whole patch.
std::string describe(std::uint32_t address, const std::optional<std::string>& old, const std::string& fresh,
                     std::uint32_t line)
{
    std::ostringstream out;
    out << std::hex << std::uppercase << address << " old=" << (old ? *old : "none") << " new=" << fresh;
    // std::hex stays set on the stream after the address, so the line number needs std::dec to
    // print in decimal.
    if (line != 0)
        out << " @" << std::dec << line;
    return out.str();
}

// Reads the bytes through the patch rather than the record, so a record whose OLD comes from
// old_equal_ff (hasOld true, no OLD in the text) shows its FF bytes; withLines false passes 0 and
// drops every "@line".
std::vector<std::string> describe(const Patch& patch, bool withLines)
{
    std::vector<std::string> lines;
    for (const PatchRecord& record : patch.records())
        lines.push_back(describe(record.address,
                                 record.hasOld() ? std::optional(hexText(patch.oldBytes(record))) : std::nullopt,
                                 hexText(patch.newBytes(record)), withLines ? record.line : 0));
    return lines;
}

// Each table string goes through hexBytes and back through hexText, so "01 12" and "0112" describe
// the same record and only the byte values are compared.
std::vector<std::string> describe(const std::vector<Rec>& records)
{
    std::vector<std::string> lines;
    for (const Rec& record : records)
        lines.push_back(describe(record.address,
                                 record.old ? std::optional(hexText(hexBytes(record.old))) : std::nullopt,
                                 hexText(hexBytes(record.fresh)), record.line));
    return lines;
}

// Decides whether the parsed side is described with lines: a case that gives no line on any row is
// compared on addresses and bytes alone, while one that gives a line on any row has every row's
// line compared.
bool anyLines(const std::vector<Rec>& records)
{
    return std::any_of(records.begin(), records.end(), [](const Rec& r) { return r.line != 0; });
}

// One "line:column message" entry per diagnostic, used as the failure message when a parse is
// expected to succeed.
std::string diagnostics(const std::vector<Diagnostic>& list)
{
    std::string text;
    for (const Diagnostic& d : list)
        text += std::to_string(d.line) + ":" + std::to_string(d.column) + " " + d.message + "\n";
    return text;
}

// Uses EXPECT rather than ASSERT, so a failed parse is reported and the caller still goes on with
// whatever patch came back; the file name "test.vkp" plays no part in the comparisons.
ParseResult parseOk(std::string_view text)
{
    ParseResult result = parsePatch(text, "test.vkp");
    EXPECT_TRUE(result.ok()) << diagnostics(result.errors);
    return result;
}

// 00 01 02 ... : every byte tells its offset, so that conflicts name predictable bytes.
Bytes countingImage(std::size_t size)
{
    // Offsets wrap at 256: in an image longer than 256 bytes, the byte at 0x105 holds 0x05.
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i);
    return image;
}

// Keeps the low eight bits of each generator output; the same seed always gives the same bytes, so
// a failing round can be run again.
Bytes randomBytes(std::mt19937& random, std::size_t size)
{
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

const std::string kListingHeader =
    "; ## Tolmera ##\r\n; www.tolmera.example\r\n; \r\n"
    "; if you want to support me buy your GSM_Stuff here:\r\n"
    "; www.gsm-stuff.example\r\n; \r\n; Invert Display Patch\r\n; \r\n";

} // namespace

// ---- the grammar

struct GrammarCase {
    // Shown by SCOPED_TRACE, so a failing expectation names the row it came from.
    const char* name;
    std::string text;
    std::vector<Rec> records;    // when accepted
    std::uint32_t errorLine = 0; // 0: the text is accepted
    std::uint32_t errorColumn = 0;
    // A piece the first error's message must contain; left empty in accepted rows, where it is
    // never read.
    const char* errorPart = "";
};

// 33 binary digits, one more than the 32 that a 0n number may hold, for the "0n over 32 digits"
// row.
const std::string k33Ones(33, '1');

// Each row is either accepted, with its records, or refused, with the 1-based line and column of
// the first error and part of its message. Worked numbers: 0x123 has three digits, so ceil(3/2) =
// 2 bytes stored little-endian, "2301"; 0n100000000 has nine digits, so ceil(9/8) = 2 bytes,
// "0001"; "+100" then "10:" gives 0x110, a later "-0x10" replaces it, "+0x1000" followed by
// "+2000" leaves 0x2000, and "40:" becomes 0x2040.
const GrammarCase kGrammarCases[] = {
    // ---- accepted: the listing
    {"listing",
     kListingHeader + "; C55, v38\r\n\r\n2F1000: 4A 3A\r\n4A0010: DC4D484A3D0A DC4D484ACC00\r\n"
                      "4A2000: DC4D485A3D03 DC4D485ACC00\r\nC00004: 0D0848C12D06 0D0848C10D06\r\n",
     {{0x2F1000, "4A", "3A", 11},
      {0x4A0010, "DC4D484A3D0A", "DC4D484ACC00", 12},
      {0x4A2000, "DC4D485A3D03", "DC4D485ACC00", 13},
      {0xC00004, "0D0848C12D06", "0D0848C10D06", 14}}},
    {"listing with its error line",
     kListingHeader + ";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File.\r\n",
     {}},
    {"listing with its warning line", kListingHeader + "; WARNING: Unknown/Unsupported Modell\r\n\r\n", {}},
    {"empty text", "", {}},

    // ---- line ends and the byte-order mark
    {"line ends LF, CR, CR LF, LF CR",
     "1: 01 02\n2: 03 04\r3: 05 06\r\n4: 07 08\n\r5: 09 0A",
     {{1, "01", "02", 1}, {2, "03", "04", 2}, {3, "05", "06", 3}, {4, "07", "08", 4}, {5, "09", "0A", 5}}},
    {"LF CR pairs before a lone LF",
     "1: 01 02\n\r\n2: 03 04\r\n\r\n3: 05 06",
     {{1, "01", "02", 1}, {2, "03", "04", 3}, {3, "05", "06", 5}}},
    {"UTF-8 with a byte-order mark",
     "\xEF\xBB\xBF"
     "10: '\xD0\x90' \"\xD0\x90\"\n11: '\xF0\x9F\x98\x80'",
     {{0x10, "1004", "D090"}, {0x11, nullptr, "3DD800DE"}}},
    {"Windows-1251 in '...', bytes as they stand in \"...\"",
     "10: '\xC0\xB8\x98' \"\xC0\"",
     {{0x10, "1004510498 00", "C0"}}},

    // ---- comments
    {"comments of every kind",
     "; c\n// c\n/* c */ 10: 01 02 /* c */ ; c\n# comment\n#pragmatic\n/* multi\nline */\n20: 03 04// c\n"
     "30: 05 06;c\n40: 07 08/*c*/\n  # indented comment",
     {{0x10, "01", "02", 3}, {0x20, "03", "04", 8}, {0x30, "05", "06", 9}, {0x40, "07", "08", 10}}},
    {"a block comment over a line end continues the record",
     "10: 01 /* a\nb */ 02\n11: 03",
     {{0x10, "01", "02", 1}, {0x11, nullptr, "03", 3}}},
    {"strings touch comments",
     "10: \"a\";c\n11: 'a'//c\n12: 01/*c*/ 02",
     {{0x10, nullptr, "61"}, {0x11, nullptr, "6100"}, {0x12, "01", "02"}}},

    // ---- addresses and offsets
    {"addresses",
     "0x10: 01\n0XaBcD: 02\n00000000FF: 03\nFFFFFFFF: 04\n  \t20:05",
     {{0x10, nullptr, "01"},
      {0xABCD, nullptr, "02"},
      {0xFF, nullptr, "03"},
      {0xFFFFFFFF, nullptr, "04"},
      {0x20, nullptr, "05"}}},
    {"offsets replace each other and +0 ends them",
     "+100\n10: 01 02\n-0x10\n20: 03 04\n+0\n30: 05 06\n+0x1000 ; c\n+2000\n40: 07 08\n-0",
     {{0x110, "01", "02"}, {0x10, "03", "04"}, {0x30, "05", "06"}, {0x2040, "07", "08"}}},
    {"an offset may take an address to the ends of the range",
     "-10\n10: 01 02\n+FFFFFF00\nFF: 03 04\n+0",
     {{0, "01", "02"}, {0xFFFFFFFF, "03", "04"}}},

    // ---- groups
    {"two groups are OLD and NEW, one is NEW",
     "10: 0102 0304\n11: 0506",
     {{0x10, "0102", "0304"}, {0x11, nullptr, "0506"}}},
    {"OLD longer than NEW", "10: 010203 0405", {{0x10, "010203", "0405"}}},
    {"commas join items", "10: 01,02,03 04,05", {{0x10, "010203", "0405"}}},
    {"tabs after the colon, or nothing", "10:\t01\t02\n11:01 02", {{0x10, "01", "02"}, {0x11, "01", "02"}}},
    {"hex digits of either case", "aB: cD Ef", {{0xAB, "CD", "EF"}}},
    {"continuation lines count as a blank",
     "10: 01 \\\n02\n20: 01,\\\n02\n30:\\\n 03 04\n40: 05 \\  \t\n06\n50: 0x12\\\n",
     {{0x10, "01", "02", 1},
      {0x20, nullptr, "0102", 3},
      {0x30, "03", "04", 5},
      {0x40, "05", "06", 7},
      {0x50, nullptr, "12", 9}}},

    // ---- numbers
    {"0x numbers, little-endian, ceil(digits / 2) bytes",
     "10: 0x1,0x12,0x123,0x1234,0x12345,0x12345678\n11: 0X0a,0x00000001",
     {{0x10, nullptr, "01 12 2301 3412 452301 78563412"}, {0x11, nullptr, "0A 01000000"}}},
    {"0n numbers, little-endian, ceil(digits / 8) bytes",
     "10: 0n1,0n10000000,0n100000000,0N11111111111111111111111111111111",
     {{0x10, nullptr, "01 80 0001 FFFFFFFF"}}},
    {"0i numbers of every width",
     "10: 0i0,0i255,0i007,0i00255,0i65535\n11: 0i16777215,0i4294967295\n"
     "12: 0i1099511627775,0i281474976710655\n13: 0i72057594037927935,0i18446744073709551615\n"
     "14: 0I00001,0i00000256",
     {{0x10, nullptr, "00 FF 07 FF00 FFFF"},
      {0x11, nullptr, "FFFFFF FFFFFFFF"},
      {0x12, nullptr, "FFFFFFFFFF FFFFFFFFFFFF"},
      {0x13, nullptr, "FFFFFFFFFFFFFF FFFFFFFFFFFFFFFF"},
      {0x14, nullptr, "0100 000100"}}},
    {"signed 0i numbers",
     "10: 0i+127,0i-127,0i-1,0i+0,0i-00001,0i+32767,0i-32767\n11: 0i-09223372036854775807,0i+2147483647",
     {{0x10, nullptr, "7F 81 FF 00 FFFF FF7F 0180"}, {0x11, nullptr, "0100000000000080 FFFFFF7F"}}},

    // ---- strings
    {"strings", "10: \"AB\",'AB'", {{0x10, nullptr, "4142 41004200"}}},
    {"every escape in \"...\"",
     R"(10: "\a\b\t\r\n\v\f\e\\\/\*\"\'\`\ ")",
     {{0x10, nullptr, "07 08 09 0D 0A 0B 0C 1B 5C 2F 2A 22 27 60 20"}}},
    {"octal and \\x escapes in \"...\"",
     R"(10: "\0\101\377\7\x41\x7E\x7e\1012")",
     {{0x10, nullptr, "00 41 FF 07 41 7E 7E 41 32"}}},
    {"escapes in '...' are UTF-16 units",
     R"(10: '\u0410\xFF\377\n\'\uD83D\uDE00')",
     {{0x10, nullptr, "1004 FF00 FF00 0A00 2700 3DD8 00DE"}}},
    {"a '\\' at a string's line end joins the next line",
     "10: \"ab\\\ncd\"\n11: 'a\\\r\n b'",
     {{0x10, nullptr, "61626364", 1}, {0x11, nullptr, "6100 2000 6200", 3}}},
    {"a string touches hex bytes after it", "0C78920: 6A617661 \"zip\"00", {{0xC78920, "6A617661", "7A697000"}}},
    {"a string touches hex bytes before it, a comma after it",
     R"(4BE160: 0002F80200FF613A5C534D53000000 0002F80200FF"a:\\SM1",00)",
     {{0x4BE160, "0002F80200FF613A5C534D53000000", "0002F80200FF613A5C534D3100"}}},
    {"a string between hex bytes", "07353C4: 0000 \"~\"2A", {{0x7353C4, "0000", "7E2A"}}},
    {"strings touch strings and hex bytes",
     "3A2000: FFFFFFFFFFFFFFFF \"A\"00\"B\"00\"Zh\"\"Z\"00",
     {{0x3A2000, "FFFFFFFFFFFFFFFF", "41 00 42 00 5A68 5A 00"}}},
    {"a string continued on the next line, closed there and touching hex bytes",
     "10: 00000000 \"ab\\\nc\"00\n11: 01",
     {{0x10, "00000000", "61626300", 1}, {0x11, nullptr, "01", 3}}},
    {"numbers and wide strings touch strings",
     "10: 0x12\"a\"0i5,'b'0n1 0x1234\"a\"'b'\"c\"",
     {{0x10, "12 61 05 6200 01", "3412 61 6200 63"}}},
    {"a string's group ends at the first blank", "10: \"ab\"00 0102", {{0x10, "616200", "0102"}}},
    {"quotes of the other kind, ';' and '/' stand as they are",
     R"(10: "a'b;c/",'x"y')",
     {{0x10, nullptr, "6127623B632F 780022007900"}}},

    // ---- pragmas
    {"old_equal_ff gives FF as OLD",
     "#pragma enable old_equal_ff // c\n10: 0102\n#pragma disable old_equal_ff /* c */\n11: 03 04",
     {{0x10, "FFFF", "0102"}, {0x11, "03", "04"}}},

    // ---- refused: syntax
    {"no colon", "10 01", {}, 1, 3, "expected ':' after the address"},
    {"a blank before the colon", "10 : 01", {}, 1, 3, "blank before ':'"},
    {"not a record", "ZZ: 01", {}, 1, 1, "unexpected 'Z'"},
    {"a third group", "10: 01 02 03", {}, 1, 11, "third data group"},
    {"junk after the data", "10: 01 02 zz", {}, 1, 11, "unexpected 'z' after the record's data"},
    {"a comma and nothing after it", "10: 01,", {}, 1, 8, "expected a data item after ','"},
    {"a number touching hex bytes", "10: 0i5AB", {}, 1, 8, "unexpected 'A' after a data item"},
    {"a string touching something that starts no item", "10: \"a\"G", {}, 1, 8, "unexpected 'G' after a data item"},
    {"a number after a string touching a comment", "10: \"a\"0x12;c", {}, 1, 12, "directly followed by a comment"},
    {"a blank before a comma that would join OLD and NEW",
     "100: 0102 , 0304 0506",
     {},
     1,
     11,
     "blank or comment before ','"},
    {"a blank before a comma before a continuation", "100: 06D1 ,\\\n0028", {}, 1, 11, "blank or comment before ','"},
    {"a blank after a comma that would join OLD and NEW", "100: 0102, 0304", {}, 1, 10, "blank or comment after ','"},
    {"a tab after a comma", "10: 01,\t02", {}, 1, 7, "blank or comment after ','"},
    {"a blank after a comma before a continuation", "10: 01, \\\n02", {}, 1, 7, "blank or comment after ','"},
    {"a comment before a comma", "10: 01/*c*/,02", {}, 1, 12, "blank or comment before ','"},
    {"a comment after a comma", "10: 01,/*c*/02", {}, 1, 7, "blank or comment after ','"},
    {"a continuation before a comma", "10: 01\\\n,02", {}, 2, 1, "blank or comment before ','"},
    {"a comma between strings with a blank", "10: \"a\" ,\"b\"", {}, 1, 9, "blank or comment before ','"},
    {"a comma before a line comment", "10: 01,;c", {}, 1, 10, "expected a data item after ','"},
    {"a character that starts no item", "10: 44G", {}, 1, 7, "unexpected 'G' after a data item"},
    {"0x without digits", "10: 0x", {}, 1, 7, "expected hex digits after '0x'"},
    {"0i without digits", "10: 0i+ 01", {}, 1, 8, "expected decimal digits after the sign"},
    {"not a binary digit", "10: 0n102", {}, 1, 9, "'2' is not a binary digit"},
    {"an offset without digits", "+", {}, 1, 2, "expected hex digits of the offset"},
    {"junk after an offset", "+12 34", {}, 1, 5, "after the offset"},
    {"a '\\' that does not end the line", "10: 01 \\ x", {}, 1, 8, "unexpected '\\'"},
    {"a continued record with an error", "10: 01 \\\n  ZZ", {}, 2, 3, "unexpected 'Z'"},
    {"positions after a block comment over lines", "/* a\nb */ ZZ", {}, 2, 6, "unexpected 'Z'"},
    {"lines after every kind of line end",
     "1: 01 02\n2: 03 04\r3: 05 06\r\n4: 07 08\n\rZZ",
     {},
     5,
     1,
     "unexpected 'Z'"},
    {"columns after a byte-order mark",
     "\xEF\xBB\xBF"
     "10: 0y",
     {},
     1,
     5,
     "odd number of hex digits"},
    {"UTF-16 text",
     std::string("\xFF\xFE"
                 "1\0"
                 "0\0",
                 6),
     {},
     1,
     1,
     "UTF-16"},

    // ---- refused: pragmas
    {"#pragma alone", "#pragma", {}, 1, 8, "expected 'enable' or 'disable'"},
    {"#pragma with a wrong verb", "#pragma foo undo", {}, 1, 9, "not 'foo'"},
    {"#pragma enable without a name", "#pragma enable ; c", {}, 1, 19, "expected a pragma name"},
    {"junk after a pragma", "#pragma enable undo x", {}, 1, 21, "after the pragma"},
    {"an unknown pragma", "#pragma enable bogus", {}, 1, 16, "unknown pragma 'bogus'"},
    {"pragma names are case-sensitive", "#pragma disable Undo", {}, 1, 17, "unknown pragma 'Undo'"},

    // ---- refused: bytes
    {"an odd number of hex digits", "10: 123 ", {}, 1, 5, "odd number of hex digits (3)"},
    {"OLD shorter than NEW", "10: 01 0203", {}, 1, 5, "OLD is shorter than NEW (OLD 1 byte, NEW 2 bytes)"},
    {"an empty OLD", "10: \"\" 01", {}, 1, 5, "OLD is shorter than NEW"},
    {"an empty record", "10:", {}, 1, 1, "empty record"},
    {"an empty record with a comment", "10: ; c", {}, 1, 1, "empty record"},
    {"an empty NEW", "10: \"\"", {}, 1, 5, "NEW holds no bytes"},
    {"an empty NEW after OLD", "10: 01 ''", {}, 1, 8, "NEW holds no bytes"},

    // ---- refused: 32 bits
    {"an address over 32 bits", "100000000: 01", {}, 1, 1, "address is over 32 bits"},
    {"an offset over 32 bits", "+100000000", {}, 1, 2, "offset is over 32 bits"},
    {"an offset past FFFFFFFF", "+10\nFFFFFFF0: 01", {}, 2, 1, "FFFFFFF0 plus the offset 10 lies outside"},
    {"an offset below 0", "-10\n5: 01", {}, 2, 1, "000005 minus the offset 10 lies outside"},
    {"a record past FFFFFFFF", "FFFFFFFF: 0102", {}, 1, 1, "runs past address FFFFFFFF"},

    // ---- refused: numbers
    {"0x over 8 digits", "10: 0x123456789", {}, 1, 5, "0x number out of range"},
    {"0n over 32 digits", "10: 0n" + k33Ones, {}, 1, 5, "0n number out of range"},
    {"0i over one byte", "10: 0i256", {}, 1, 5, "1 byte holds 0 to 255"},
    {"0i over two bytes", "10: 0i65536", {}, 1, 5, "2 bytes hold 0 to 65535"},
    {"0i over 64 bits", "10: 0i18446744073709551616", {}, 1, 5, "out of range"},
    {"signed 0i over +127", "10: 0i+128", {}, 1, 5, "1 signed byte holds -127 to +127"},
    {"signed 0i under -127", "10: 0i-128", {}, 1, 5, "-127 to +127"},
    {"signed 0i over two bytes", "10: 0i+32768", {}, 1, 5, "-32767 to +32767"},
    {"0i of 4 digits", "10: 0i1234", {}, 1, 5, "wrong 0i width: 4 digits"},
    {"signed 0i of 6 digits", "10: 0i+123456", {}, 1, 5, "wrong 0i width: 6 digits"},
    {"0i of 21 digits", "10: 0i000000000000000000001", {}, 1, 5, "wrong 0i width: 21 digits"},
    {"a number touching a ';' comment", "10: BB 0i123; x", {}, 1, 13, "directly followed by a comment"},
    {"a number touching a '//' comment", "10: 0x12//x", {}, 1, 9, "directly followed by a comment"},
    {"a number touching a '/*' comment", "10: 0n1/*x*/", {}, 1, 8, "directly followed by a comment"},

    // ---- refused: placeholders
    {"NN", "10: NN 01", {}, 1, 5, "placeholder bytes 'NN'"},
    {"XX", "10: XX", {}, 1, 5, "placeholder bytes 'XX'"},
    {"??", "10: ??", {}, 1, 5, "placeholder bytes '?\?'"},
    {"a placeholder after hex digits", "10: 01XX 0102", {}, 1, 7, "placeholder bytes 'XX'"},
    {"a placeholder address", "XXXXXX: 01", {}, 1, 1, "placeholder bytes 'XXXXXX'"},
    {"a placeholder after an address's digits", "4A00XX: 01", {}, 1, 5, "placeholder bytes 'XX'"},
    {"a placeholder 0x number", "10: 0xNN", {}, 1, 7, "placeholder bytes 'NN'"},
    {"a placeholder 0i number", "10: 0i??", {}, 1, 7, "placeholder bytes '?\?'"},

    // ---- refused: strings
    {"an unterminated string", "10: \"abc", {}, 1, 5, "unterminated string"},
    {"a string that ends with its line", "10: 'abc\n11: 01", {}, 1, 5, "unterminated string"},
    {"a string that ends with a '\\'", "10: \"abc\\", {}, 1, 5, "unterminated string"},
    {"a continued string that never ends", "10: \"abc\\\ndef", {}, 1, 5, "unterminated string"},
    {"an unknown escape", R"(10: "\q")", {}, 1, 6, "unknown escape '\\q'"},
    {"a tab after a '\\'", "10: \"\\\t\"", {}, 1, 6, "unknown escape: '\\' before a tab"},
    {"\\x over 7E in \"...\"", R"(10: "\x7F")", {}, 1, 6, "'\\x7F' in a \"...\" string"},
    {"\\x with one digit", R"(10: "\x4")", {}, 1, 6, "'\\x' needs two hex digits"},
    {"\\u in \"...\"", R"(10: "\u0041")", {}, 1, 6, "'\\u' stands only in '...' strings"},
    {"\\u with three digits", R"(10: '\u12')", {}, 1, 6, "'\\u' needs four hex digits"},
    {"octal over 377", R"(10: "\400")", {}, 1, 6, "octal escape over \\377"},
    {"'/*' in a string", "10: \"a/*b\"", {}, 1, 7, "'/*' inside a string"},
    {"'*/' in a string", "10: \"a*/b\"", {}, 1, 7, "'*/' inside a string"},
    {"'//' in a string", "10: 'a//b'", {}, 1, 7, "'//' inside a string"},
    {"invalid UTF-8 after a byte-order mark",
     "\xEF\xBB\xBF"
     "10: '\xC0\x80'",
     {},
     1,
     6,
     "invalid UTF-8"},
    {"a UTF-8 surrogate",
     "\xEF\xBB\xBF"
     "10: '\xED\xA0\x80'",
     {},
     1,
     6,
     "invalid UTF-8"},
    {"truncated UTF-8",
     "\xEF\xBB\xBF"
     "10: '\xE2\x82'",
     {},
     1,
     6,
     "invalid UTF-8"},
};

// Accepted rows are compared as whole description lists; refused rows are judged on the first
// error alone, so later errors in the same text may change without failing the row.
TEST(VkpGrammar, AcceptedAndRefusedTexts)
{
    for (const GrammarCase& c : kGrammarCases) {
        SCOPED_TRACE(c.name);
        // The file name "case.vkp" never reaches the compared values.
        const ParseResult result = parsePatch(c.text, "case.vkp");
        if (c.errorLine == 0) {
            EXPECT_TRUE(result.ok()) << diagnostics(result.errors);
            EXPECT_EQ(describe(result.patch, anyLines(c.records)), describe(c.records));
        } else {
            // ASSERT returns from the whole test, so a refused row that the parser accepts stops
            // every row after it from running.
            ASSERT_FALSE(result.errors.empty()) << "accepted: " << c.text;
            const Diagnostic& first = result.errors.front();
            EXPECT_EQ(first.line, c.errorLine) << first.message;
            EXPECT_EQ(first.column, c.errorColumn) << first.message;
            // The part is looked for as a substring, so wording around it may change; an empty
            // part is found at position 0 of any message.
            EXPECT_NE(first.message.find(c.errorPart), std::string::npos) << first.message;
        }
    }
}

// Expected warnings of one parse, in the order the parser reports them.
struct WarningCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, const char*>> warnings; // (line, column), part
};

const WarningCase kWarningCases[] = {
    {"a record without OLD", "10: 01 02\n11: 03", {{{2, 1}, "record without OLD bytes: it cannot be undone"}}},
    {"no warning for a record without OLD under old_equal_ff",
     "#pragma enable old_equal_ff\n10: 01\n#pragma disable old_equal_ff",
     {}},
    {"enabling what is enabled", "#pragma enable undo", {{{1, 1}, "'#pragma enable undo' changes nothing"}}},
    {"disabling what is disabled", "#pragma disable old_equal_ff", {{{1, 1}, "old_equal_ff is disabled already"}}},
    {"the same pragma twice",
     "#pragma enable old_equal_ff\n#pragma enable old_equal_ff\n#pragma disable old_equal_ff",
     {{{2, 1}, "changes nothing"}}},
    {"a pragma still on at the end",
     "10: 01 02\n#pragma enable old_equal_ff\n\n",
     {{{2, 1}, "pragma old_equal_ff is still enabled at the end of the file"}}},
    {"pragmas still off at the end, at the line that turned each off",
     "#pragma disable warn_no_old_on_apply\n#pragma disable warn_if_new_exist_on_apply\n"
     "#pragma disable warn_if_old_exist_on_undo\n#pragma enable warn_if_old_exist_on_undo\n#pragma disable undo",
     {{{1, 1}, "warn_no_old_on_apply is still disabled"},
      {{2, 1}, "warn_if_new_exist_on_apply is still disabled"},
      {{5, 1}, "undo is still disabled"}}},
    {"an offset still on at the end",
     "-1F0\n+0\n+1A00\n10: 01 02",
     {{{3, 1}, "offset +1A00 is still in effect at the end of the file"}}},
    {"an offset ended", "+100\n10: 01 02\n+0", {}},
    {"a stray '*/'", "10: 01 02 */\n*/", {{{1, 11}, "stray '*/'"}, {{2, 1}, "stray '*/'"}}},
    {"'*/' and '/*' inside a ';' comment are no comment marks", "10: 01 02 ; */ /*\n11: 03 04", {}},
    {"an unterminated '/*'", "10: 01 02 /* x\ny", {{{1, 11}, "unterminated '/*' comment"}}},
};

// The one rule by which every reader splits a patch into lines: the lines takeLine gives are the lines the parser
// counts (a wrong record after them is reported on the line after the last).
TEST(VkpGrammar, EveryReaderSplitsLinesByTheParsersRule)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } rows[] = {
        {"CR LF", ";a\r\n;b", {";a", ";b"}},
        {"LF CR", ";a\n\r;b", {";a", ";b"}},
        {"CR alone", ";a\r;b", {";a", ";b"}},
        {"LF alone", ";a\n;b", {";a", ";b"}},
        {"CR CR is two", ";a\r\r;b", {";a", "", ";b"}},
        {"LF LF is two", ";a\n\n;b", {";a", "", ";b"}},
        {"LF CR CR LF is two", ";a\n\r\r\n;b", {";a", "", ";b"}},
        {"CR LF CR is two", ";a\r\n\r;b", {";a", "", ";b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> lines;
        // The loop only ends because each takeLine call removes one line and its line end from the
        // front of rest.
        for (std::string_view rest = row.text; !rest.empty();)
            lines.emplace_back(takeLine(rest));
        // Expected splits: CR LF, LF CR, a lone CR and a lone LF are each one line end, while CR
        // CR, LF LF, LF CR CR LF and CR LF CR leave an empty line between.
        EXPECT_EQ(lines, row.lines);
        // The parser finds a record written on the last line on that line.
        const ParseResult parsed = parsePatch(row.text + "\r\n10: zz");
        ASSERT_FALSE(parsed.errors.empty());
        EXPECT_EQ(parsed.errors.front().line, row.lines.size() + 1);
    }
    // A trailing LF CR is a single line end: the rest is consumed with it and no empty last line
    // follows.
    std::string_view last = ";a\n\r";
    EXPECT_EQ(takeLine(last), ";a");
    EXPECT_TRUE(last.empty());
    // lineEndLength gives the length of a line end starting at the given position: 0 at the end of
    // the text, and 0 where the byte there is not CR or LF.
    EXPECT_EQ(lineEndLength("a", 1), 0u);
    EXPECT_EQ(lineEndLength("a\n", 0), 0u);
}

// The header a ported or rewritten patch copies: the bytes before the first kept record's line, and which of its
// lines are pragmas or offsets, found by the parser so that no writer reads the text again.
TEST(VkpGrammar, TheParserRecordsWhereTheHeaderEnds)
{
    const struct {
        const char* name;
        std::string text;
        std::size_t headerEnd;
        std::vector<std::uint32_t> directiveLines;
    } rows[] = {
        {"a record first", "10: 01 02\n", 0, {}},
        {"comments, a pragma and an offset", ";C55v24\r\n#pragma enable undo\r\n+100\r\n10: 01 02\r\n", 36, {2, 3}},
        {"LF CR line ends", ";t\n\r;u\n\r10: 01 02", 8, {}},
        {"a byte-order mark counts", "\xEF\xBB\xBF;t\n10: 01 02", 6, {}},
        {"a block comment before the record on its line", "/* a\nb */ 10: 01 02", 5, {}},
        {"a pragma inside a block comment is none", "/*\n#pragma enable undo\n*/\n10: 01 02", 26, {}},
        {"pragmas after the first record are not the header's", ";t\n10: 01 02\n#pragma disable undo\n", 3, {}},
        {"no record: the whole text", ";only\n#pragma disable undo\n", 27, {2}},
        {"a wrong record is not the first", ";t\n10: zz\n11: 01 02\n", 10, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult parsed = parsePatch(row.text);
        // Without a good record the header is the whole text, as the ";only" row shows (6 + 21 =
        // 27); a refused record does not end it.
        EXPECT_EQ(parsed.headerEnd, row.headerEnd);
        EXPECT_EQ(parsed.headerDirectiveLines, row.directiveLines);
    }
}

TEST(VkpGrammar, WarningsLeaveThePatchValid)
{
    for (const WarningCase& c : kWarningCases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = parsePatch(c.text, "case.vkp");
        EXPECT_TRUE(result.ok()) << diagnostics(result.errors);
        // Stops the test when the counts differ, since the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(result.warnings.size(), c.warnings.size()) << diagnostics(result.warnings);
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(result.warnings[i].line, c.warnings[i].first.first) << result.warnings[i].message;
            EXPECT_EQ(result.warnings[i].column, c.warnings[i].first.second) << result.warnings[i].message;
            EXPECT_NE(result.warnings[i].message.find(c.warnings[i].second), std::string::npos)
                << result.warnings[i].message;
        }
    }
}

TEST(VkpGrammar, EachRecordCarriesThePragmasOfItsLine)
{
    const ParseResult result = parseOk(
        "10: 01 02\n#pragma disable undo\n#pragma enable old_equal_ff\n11: 03\n"
        "#pragma enable undo\n12: 04 05\n#pragma disable old_equal_ff\n");
    ASSERT_EQ(result.patch.size(), 3u);
    const auto& r = result.patch.records();
    EXPECT_TRUE(r[0].pragmas.undo);
    EXPECT_FALSE(r[0].pragmas.oldEqualFf);
    EXPECT_FALSE(r[1].pragmas.undo);
    EXPECT_TRUE(r[1].oldFromFf);
    EXPECT_FALSE(r[1].oldGiven);
    EXPECT_TRUE(r[1].hasOld());
    EXPECT_TRUE(r[2].pragmas.undo);
    EXPECT_TRUE(r[2].pragmas.oldEqualFf);
    EXPECT_TRUE(r[2].oldGiven);
    EXPECT_FALSE(r[2].oldFromFf);
}

TEST(VkpGrammar, ParsingResumesOnTheLineAfterAnError)
{
    const ParseResult result = parsePatch("ZZ\n10: 01 02\n11: 0x /* a\nb */ 03 04\n12: 05 06\n13: \"ab\ncd\n", "p.vkp");
    ASSERT_EQ(result.errors.size(), 4u) << diagnostics(result.errors);
    EXPECT_EQ(result.errors[0].line, 1u);
    EXPECT_EQ(result.errors[1].line, 3u); // the comment it opens is skipped with it
    EXPECT_EQ(result.errors[2].line, 6u);
    EXPECT_EQ(result.errors[3].line, 7u);
    // The good records around them are read; the patch is refused all the same.
    EXPECT_EQ(describe(result.patch, true), describe(std::vector<Rec>{{0x10, "01", "02", 2}, {0x12, "05", "06", 5}}));
}

TEST(VkpGrammar, DiagnosticsAreBounded)
{
    // 150 lines that each give an error, more than the error limit.
    std::string bad;
    for (int i = 0; i < 150; ++i)
        bad += "ZZ\n";
    const ParseResult refused = parsePatch(bad);
    // The list holds kMaxErrors errors plus one "too many errors" entry placed on the first line
    // that is not reported.
    ASSERT_EQ(refused.errors.size(), kMaxErrors + 1);
    EXPECT_NE(refused.errors.back().message.find("too many errors"), std::string::npos);
    EXPECT_EQ(refused.errors.back().line, kMaxErrors + 1);

    std::string withoutOld;
    // Each duplicate "10: 01" record has no OLD, so each raises a warning; duplicate addresses are
    // accepted.
    for (std::size_t i = 0; i < kMaxWarnings + 500; ++i)
        withoutOld += "10: 01\n";
    const ParseResult warned = parsePatch(withoutOld);
    EXPECT_TRUE(warned.ok());
    EXPECT_EQ(warned.patch.size(), kMaxWarnings + 500);
    EXPECT_EQ(warned.warnings.size(), kMaxWarnings);
    // Warnings past kMaxWarnings are dropped and counted instead, while every record is still kept
    // in the patch.
    EXPECT_EQ(warned.omittedWarnings, 500u);
}

TEST(VkpGrammar, FormatsDiagnosticsAsFileLineColumn)
{
    const ParseResult result = parsePatch("10: 01 02\n\n10: 123\n11: 04\n", "patches/c55.vkp");
    ASSERT_EQ(result.errors.size(), 1u);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.fileName, "patches/c55.vkp");
    // The format is "file:line:column: kind: message", with the file name exactly as it was passed
    // to parsePatch.
    EXPECT_EQ(formatDiagnostic(result.fileName, result.errors[0], DiagnosticKind::Error),
              "patches/c55.vkp:3:5: error: odd number of hex digits (3)");
    EXPECT_EQ(formatDiagnostic(result.fileName, result.warnings[0], DiagnosticKind::Warning),
              "patches/c55.vkp:4:1: warning: record without OLD bytes: it cannot be undone");
}

// Mangled texts: whatever the parser answers, it answers with positions inside the text, and what it accepts
// shows and parses back to the same records.
TEST(VkpGrammar, MangledTextsGetPositionsInsideTheText)
{
    const std::string seeds[] = {
        kListingHeader + "2F1000: 4A 3A\r\n4A0010: DC4D484A3D0A DC4D484ACC00\r\n",
        "+100\n#pragma enable old_equal_ff\n10: 0x12,0n1,0i-5 \"a\\n\" /* c\n */ 'b\\u0410'\n",
        "10: 01 \\\n 02\n/* x */ 20: \"\\101\\\nb\" ; c\n#pragma disable undo\n-0x10\n30: 0i00001",
    };
    // Characters that start or end the grammar's tokens, line ends, placeholder letters, a byte
    // above 0x7F and the three bytes of a UTF-8 byte-order mark.
    const char alphabet[] = "0123456789ABCDEFabcdefxni+-:;,/*\\\"'# \t\r\n?NX\xC0\xEF\xBB\xBF";
    // A fixed seed, so every run makes the same mangled texts and a failure can be reproduced.
    std::mt19937 random(20240601);
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 600; ++round) {
            std::string text = seed;
            // One to four edits on each copy of the seed.
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // Ranges over 0 to size, so an insert may also go after the last byte.
                const std::size_t at = random() % (text.size() + 1);
                // sizeof - 1 leaves out the array's closing NUL.
                const char c = alphabet[random() % (sizeof alphabet - 1)];
                // 0 inserts, 1 erases, 2 replaces; an erase or replace drawn at the end of the
                // text does nothing.
                switch (random() % 3) {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    if (at < text.size())
                        text.erase(at, 1);
                    break;
                default:
                    if (at < text.size())
                        text[at] = c;
                    break;
                }
            }
            const ParseResult result = parsePatch(text);
            // Counts each CR and each LF as a line end, so a CR LF pair counts twice; the bound is
            // never lower than the parser's real line count.
            const std::uint32_t lines = 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') +
                                                                       std::count(text.begin(), text.end(), '\r'));
            for (const auto* list : {&result.errors, &result.warnings})
                for (const Diagnostic& d : *list) {
                    EXPECT_GE(d.line, 1u) << text;
                    EXPECT_LE(d.line, lines) << text;
                    EXPECT_GE(d.column, 1u) << text;
                    // A column one past the last byte is allowed, for diagnostics that point at
                    // the end of the text.
                    EXPECT_LE(d.column, text.size() + 1) << text;
                }
            if (result.ok()) {
                // The shown text must parse and give the same addresses and bytes; lines are left
                // out because show writes one line per record, without the source's comments and
                // directives.
                const ParseResult again = parsePatch(showText(result.patch));
                EXPECT_TRUE(again.ok()) << text;
                EXPECT_EQ(describe(again.patch, false), describe(result.patch, false)) << text;
            }
        }
    }
}

TEST(VkpGrammar, EverySeedOfTheFuzzCorpusIsAValidPatch)
{
    // The folder comes from the DRAVIK_VKP_CORPUS_DIR macro; directory_iterator throws if it does
    // not exist.
    const std::filesystem::path folder = DRAVIK_VKP_CORPUS_DIR;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        // Read in binary mode so CR bytes reach the parser as they are.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ParseResult result = parsePatch(text);
        EXPECT_TRUE(result.ok()) << diagnostics(result.errors);
        EXPECT_FALSE(result.patch.empty());
        ++seeds;
    }
    // At least twelve files must have been read, so an empty or cut-down folder fails here.
    EXPECT_GE(seeds, 12);
}

// ---- building a patch in code

TEST(VkpPatch, AddRecordKeepsTheRulesOfTheText)
{
    Patch patch;
    const Bytes old = {1, 2, 3};
    const Bytes fresh = {4, 5};
    Pragmas ff;
    ff.oldEqualFf = true;
    patch.addRecord(0x10, old, true, fresh);
    // Under old_equal_ff a record without OLD gets FF bytes as long as NEW: two NEW bytes give
    // FFFF.
    patch.addRecord(0x20, {}, false, fresh, ff, 7);
    patch.addRecord(0x30, {}, false, fresh);
    EXPECT_EQ(describe(patch, true),
              describe(std::vector<Rec>{{0x10, "010203", "0405"}, {0x20, "FFFF", "0405", 7}, {0x30, nullptr, "0405"}}));
    EXPECT_TRUE(patch.records()[1].oldFromFf);

    // Refused in turn: empty NEW; OLD shorter than NEW; OLD bytes passed with the given flag
    // false; a two-byte NEW at FFFFFFFF that runs past the 32-bit range.
    EXPECT_THROW(patch.addRecord(0x40, {}, false, {}), std::invalid_argument);
    EXPECT_THROW(patch.addRecord(0x40, Bytes{1}, true, fresh), std::invalid_argument);
    EXPECT_THROW(patch.addRecord(0x40, Bytes{1}, false, fresh), std::invalid_argument);
    EXPECT_THROW(patch.addRecord(0xFFFFFFFF, {}, false, fresh), std::invalid_argument);
    // The refused calls add nothing: the three earlier records are all that remain.
    EXPECT_EQ(patch.size(), 3u);
}

// ---- show

TEST(VkpShow, OneLinePerRecordWithFullOldAndNew)
{
    // Addresses are padded to six digits and longer ones printed in full; the old_equal_ff record
    // shows its FFFF as OLD. In the last record, the five-digit 0i-00002 is two bytes, FEFF,
    // followed by "AB"; NEW is 0100 from 0i00001 followed by 'B' as 4200. Each line ends in CR LF.
    const ParseResult result = parseOk(
        "+10\n0: 0a 0b\n-0\n#pragma enable old_equal_ff\n1000000: 0304\n#pragma disable old_equal_ff\n"
        "abcdef: 05\nFFFFFFF0: 0i-00002,\"AB\" 0i00001,'B'\n");
    EXPECT_EQ(showText(result.patch),
              "000010: 0A 0B\r\n1000000: FFFF 0304\r\nABCDEF: 05\r\nFFFFFFF0: FEFF4142 01004200\r\n");
    EXPECT_EQ(showText(Patch{}), "");
}

// ---- check

struct CheckCase {
    const char* name;
    std::string patch;
    std::vector<RecordState> states;
    // The verdict of the whole patch, judged from the record states above.
    CheckVerdict verdict;
};

TEST(VkpCheck, StatesAndVerdictOnTheImageAsFound)
{
    // The image holds 00 01 02 ... 1F.
    const CheckCase cases[] = {
        {"applies", "04: 0405 AABB", {RecordState::Applies}, CheckVerdict::Applies},
        {"applied", "04: AABB 0405", {RecordState::Applied}, CheckVerdict::Applied},
        {"conflict", "04: AABB CCDD", {RecordState::Conflict}, CheckVerdict::Conflict},
        {"a mix of applies and applied",
         "04: 0405 AABB\n08: CCDD 0809",
         {RecordState::Applies, RecordState::Applied},
         CheckVerdict::PartlyApplied},
        {"past the end",
         "1E: 1E1F AABB\n20: 20 AA",
         {RecordState::Applies, RecordState::Conflict},
         CheckVerdict::Conflict},
        {"OLD's extra bytes past the end", "1F: 1F20 AA", {RecordState::Conflict}, CheckVerdict::Conflict},
        {"without OLD, NEW not there: nothing to compare", "04: AABB", {RecordState::Applies}, CheckVerdict::Applies},
        {"without OLD, NEW there", "04: 0405", {RecordState::Applied}, CheckVerdict::Applied},
        {"without OLD beside records that apply",
         "04: 0405\n10: 10 AA",
         {RecordState::Applied, RecordState::Applies},
         CheckVerdict::Applies},
        {"OLD equal to NEW is no obstacle",
         "04: 04 04\n10: 10 AA",
         {RecordState::Applied, RecordState::Applies},
         CheckVerdict::Applies},
        {"old_equal_ff compares FF",
         "#pragma enable old_equal_ff\n04: AABB",
         {RecordState::Conflict},
         CheckVerdict::Conflict},
        {"the second of two overlapping records finds what the first wrote",
         "04: 0405 AABB\n05: BB06 CCDD",
         {RecordState::Applies, RecordState::Applies},
         CheckVerdict::Applies},
        {"a patch without records", "; nothing\n", {}, CheckVerdict::Applied},
    };
    // Bytes 00 to 1F, so each record's OLD matches only when it spells its own address.
    const Bytes image = countingImage(32);
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult parsed = parseOk(c.patch);
        // Records are judged in order against the image as the records before them would leave it:
        // in the overlap case, the second record's OLD BB06 at 05 matches the BB the first one
        // writes there.
        const CheckReport report = checkPatch(parsed.patch, image.data(), image.size());
        std::vector<RecordState> states;
        for (const RecordCheck& record : report.records)
            states.push_back(record.state);
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(report.verdict(), c.verdict);
        // Each record is counted under exactly one of the three states.
        EXPECT_EQ(report.applies + report.applied + report.conflicts, parsed.patch.size());
    }
}

TEST(VkpCheck, AConflictNamesTheFirstDifferingByte)
{
    const Bytes image = countingImage(32);
    // Record 2's OLD first differs at 0A, where the image holds 0A and OLD holds FF; record 3
    // starts inside the image but runs past it; record 4 lies wholly past it.
    const ParseResult parsed = parseOk("04: 04 AA\n08: 0809FF0B 0000\n1F: 1F2021 0000\n30: 30 00");
    const CheckReport report = checkPatch(parsed.patch, image.data(), image.size());
    ASSERT_EQ(report.records.size(), 4u);
    EXPECT_EQ(report.records[1].state, RecordState::Conflict);
    EXPECT_FALSE(report.records[1].pastEnd);
    EXPECT_EQ(report.records[1].conflictAddress, 0x0Au);
    EXPECT_EQ(report.records[1].imageByte, 0x0A);
    EXPECT_EQ(report.records[1].expectedByte, 0xFF);
    EXPECT_TRUE(report.records[2].pastEnd);
    // A record that starts inside the image is reported at the first address past the end, 32, the
    // image's size.
    EXPECT_EQ(report.records[2].conflictAddress, 32u);
    EXPECT_TRUE(report.records[3].pastEnd);
    // A record that starts past the end is reported at its own address.
    EXPECT_EQ(report.records[3].conflictAddress, 0x30u);

    EXPECT_EQ(checkText(parsed.patch, report),
              "000004 (line 1): applies\n"
              "000008 (line 2): conflict at 00000A: the image holds 0A, OLD has FF\n"
              "00001F (line 3): conflict: the record runs past the image's end\n"
              "000030 (line 4): conflict: the record runs past the image's end\n"
              "records: 4, apply: 1, already applied: 0, conflicts: 3 - the patch does not fit this image\n");
}

TEST(VkpCheck, AppliedMeansNewFollowedByOldsExtraBytes)
{
    // OLD has three bytes and NEW two, so "applied" needs NEW at 04-05 and OLD's third byte still
    // at 06.
    const ParseResult parsed = parseOk("04: 040506 AABB\n10: 10 EE");
    Bytes image = countingImage(32);
    applyPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(checkPatch(parsed.patch, image.data(), image.size()).verdict(), CheckVerdict::Applied);

    image[6] = 0x99; // NEW is there, OLD's third byte is not
    const CheckReport report = checkPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(report.records[0].state, RecordState::Conflict);
    // Only OLD's extra byte differs, yet the conflict is reported at the record's address 4, not
    // at byte 6.
    EXPECT_EQ(report.records[0].conflictAddress, 4u);
    EXPECT_EQ(report.verdict(), CheckVerdict::Conflict);
}

TEST(VkpCheck, OverlappingRecordsAreJudgedInTheOrderTheyApply)
{
    // The second record covers bytes of the first and of the third.
    const ParseResult parsed = parseOk("05: 0506 AABB\n04: 04AABB 111213\n06: 1307 9999");
    Bytes image = countingImage(16);
    const CheckReport before = checkPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(before.verdict(), CheckVerdict::Applies) << checkText(parsed.patch, before);

    applyPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(image, hexBytes("00010203 1112 9999 08090A0B0C0D0E0F"));
    const CheckReport after = checkPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(after.verdict(), CheckVerdict::Applied) << checkText(parsed.patch, after);

    // Record by record against the image as found, the first and third records would look like conflicts.
    const ParseResult second = parseOk("04: 04AABB 111213");
    const Bytes fresh = countingImage(16);
    // Alone on an unpatched image, record 2 finds 05 at 05 where it expects AA, so it is a
    // conflict.
    EXPECT_EQ(checkPatch(second.patch, fresh.data(), fresh.size()).verdict(), CheckVerdict::Conflict);
}

// ---- apply and repair

// The pragma lines a writer puts between records read back as the pragmas they were written from; old_equal_ff
// is never written, since every written record carries its OLD.
TEST(VkpWriter, PragmaLinesReadBackAsThePragmasTheyTakeTo)
{
    Pragmas none;
    none.warnNoOldOnApply = none.warnIfNewExistOnApply = none.warnIfOldExistOnUndo = none.undo = false;
    Pragmas ff;
    ff.oldEqualFf = true;
    const struct {
        const char* name;
        Pragmas to;
        std::string lines;
    } rows[] = {
        {"the defaults: nothing", Pragmas{}, ""},
        {"old_equal_ff: nothing", ff, ""},
        {"all four off, in the table's order", none,
         "#pragma disable warn_no_old_on_apply\r\n#pragma disable warn_if_new_exist_on_apply\r\n"
         "#pragma disable warn_if_old_exist_on_undo\r\n#pragma disable undo\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        // appendPragmaLines writes only the lines needed to go from the first state to the second,
        // in a fixed order; defaults and old_equal_ff need none.
        appendPragmaLines(text, Pragmas{}, row.to);
        EXPECT_EQ(text, row.lines);
        appendPlainRecord(text, 0x10, std::vector<std::uint8_t>{0x00}, std::vector<std::uint8_t>{0x01});
        appendPragmaLines(text, row.to, Pragmas{});
        const ParseResult parsed = parsePatch(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_TRUE(parsed.warnings.empty()) << text;
        Pragmas expected = row.to;
        // old_equal_ff is never written, so the record reads back with it off.
        expected.oldEqualFf = false;
        EXPECT_EQ(parsed.patch.records().front().pragmas, expected);
    }
}

// A comment line that Dravik writes stays one comment line, whatever the text it carries (a file's name).
TEST(VkpWriter, ACommentLineCannotEndEarlyOrReachTheNextLine)
{
    const struct {
        const char* name;
        std::string text;
        std::string line;
    } rows[] = {
        {"as it stands", "Image: a.bin", "; Image: a.bin\r\n"},
        {"no text", "", ";\r\n"},
        {"line ends and controls as blanks", std::string("a\rb\nc\td\x1B\x7F\0e", 11), "; a b c d   e\r\n"},
        {"no backslash or blank at the end", "C:\\dir\\ \\", "; C:\\dir\r\n"},
        {"other bytes as they are", "\xC0\xFF", "; \xC0\xFF\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        appendCommentLine(text, row.text);
        EXPECT_EQ(text, row.line);
        // The record after the comment must parse as the only record.
        const ParseResult parsed = parsePatch(text + "10: 00 01\r\n");
        EXPECT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.patch.size(), 1u);
    }
}

TEST(VkpApply, WritesNewTopToBottomAndSkipsRecordsPastTheEnd)
{
    // Record 2 writes BB CC at 01-02, then record 3 writes DD over the CC: NEW is written without
    // comparing OLD. Record 4's NEW fits at 1F but its OLD runs past the end, so it is skipped, as
    // is record 5 at 40.
    const ParseResult parsed = parseOk("00: 00 AA\n01: 0102 BBCC\n02: 02 DD\n1F: 1F20 EE\n40: 40 FF");
    Bytes image = countingImage(32);
    const ApplyResult result = applyPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(result.written, 3u);
    EXPECT_EQ(result.skipped, 2u);
    Bytes expected = countingImage(32);
    expected[0] = 0xAA;
    expected[1] = 0xBB;
    expected[2] = 0xDD;
    EXPECT_EQ(image, expected);
}

TEST(VkpApply, TheRepairPatchGivesTheOriginalBack)
{
    const std::string patches[] = {
        "10: 10 AA\n04: 0405 BBCC\n",
        // Overlapping records, a record without OLD, one under old_equal_ff, one past the end.
        "05: 0506 AABB\n04: 04BBCC 111213\n06: 77\n#pragma enable old_equal_ff\n08: 1234\n"
        "#pragma disable old_equal_ff\n1F: 1F20 00\n",
    };
    for (const std::string& text : patches) {
        SCOPED_TRACE(text);
        const ParseResult parsed = parseOk(text);
        const Bytes original = countingImage(32);
        Bytes image = original;
        applyPatch(parsed.patch, image.data(), image.size());
        // The repair patch takes its bytes from the unpatched image, so it can undo records
        // without OLD and records under old_equal_ff too.
        const std::string repair = repairText(parsed.patch, original.data(), original.size(), {"p.vkp", "c55.bin"});
        EXPECT_TRUE(repair.starts_with("; Repair patch: undoes p.vkp on c55.bin\r\n")) << repair;

        const ParseResult undo = parseOk(repair);
        EXPECT_TRUE(undo.warnings.empty()) << diagnostics(undo.warnings);
        // The repair's OLD is what the patched image holds, so it must apply there.
        EXPECT_EQ(checkPatch(undo.patch, image.data(), image.size()).verdict(), CheckVerdict::Applies);
        applyPatch(undo.patch, image.data(), image.size());
        EXPECT_EQ(image, original);
    }
}

TEST(VkpApply, TheRepairPatchListsRecordsLastFirst)
{
    const ParseResult parsed = parseOk("10: 10 AA\n04: 0405 BBCC\n");
    const Bytes original = countingImage(32);
    // The names are written into a comment line, so "a\r\nb" becomes "a  b".
    const std::string repair = repairText(parsed.patch, original.data(), original.size(), {"a\r\nb", "img"});
    // Records come in reverse order, with the bytes the patch wrote as OLD and the original bytes
    // as NEW.
    EXPECT_EQ(repair,
              "; Repair patch: undoes a  b on img\r\n"
              "; Applied to the patched image, it puts back the bytes that img held before, last record "
              "first.\r\n;\r\n"
              "000004: BBCC 0405\r\n"
              "000010: AA 10\r\n");
}

// ---- revert

TEST(VkpRevert, PutsOldBackBottomToTop)
{
    // Records: two that overlap, one under old_equal_ff whose OLD is FFFF, and one whose
    // three-byte OLD is longer than its one-byte NEW.
    const ParseResult parsed = parseOk(
        "05: 0506 AABB\n04: 04AABB 111213\n#pragma enable old_equal_ff\n08: 1234\n"
        "#pragma disable old_equal_ff\n0C: 0C0D0E EE");
    const Bytes original = countingImage(16);
    Bytes image = original;
    applyPatch(parsed.patch, image.data(), image.size());

    const RevertReport report = checkRevert(parsed.patch, image.data(), image.size());
    EXPECT_TRUE(report.fits()) << revertText(parsed.patch, report);
    EXPECT_EQ(report.reverts, 4u);

    // Records are restored from the last to the first, each putting its OLD back.
    const RevertResult result = revertPatch(parsed.patch, image.data(), image.size());
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.reverted, 4u);
    Bytes expected = original;
    expected[8] = expected[9] = 0xFF; // old_equal_ff: FF is what goes back
    EXPECT_EQ(image, expected);

    // Reverted already: nothing fits any more, and a forced revert changes nothing.
    const RevertReport again = checkRevert(parsed.patch, image.data(), image.size());
    EXPECT_FALSE(again.fits());
    EXPECT_EQ(again.reverts, 0u);
    // At least three records are counted as already reverted.
    EXPECT_GE(again.alreadyReverted, 3u);
    const RevertResult forced = revertPatch(parsed.patch, image.data(), image.size());
    // A second, forced revert skips all four records and leaves the image as it was.
    EXPECT_EQ(forced.skipped, 4u);
    EXPECT_EQ(image, expected);
}

TEST(VkpRevert, RefusesRecordsWithoutOldAndKeepsThoseUnderDisabledUndo)
{
    const Bytes original = countingImage(16);

    const ParseResult noOld = parseOk("04: 0405 AABB\n08: CCDD\n");
    Bytes image = original;
    applyPatch(noOld.patch, image.data(), image.size());
    const Bytes applied = image;
    const RevertReport report = checkRevert(noOld.patch, image.data(), image.size());
    // A record without OLD makes the revert impossible, not just a mismatch.
    EXPECT_FALSE(report.possible());
    EXPECT_EQ(report.records[1].state, RevertState::NoOld);
    const RevertResult refused = revertPatch(noOld.patch, image.data(), image.size());
    EXPECT_TRUE(refused.refused);
    // The refusal lists the 1-based lines of records without OLD and writes nothing at all.
    EXPECT_EQ(refused.linesWithoutOld, std::vector<std::uint32_t>{2});
    EXPECT_EQ(image, applied);

    // Without OLD, but kept anyway: revert leaves it, and the rest goes back.
    const ParseResult kept = parseOk("04: 0405 AABB\n#pragma disable undo\n08: CCDD\n0A: 0A FF\n#pragma enable undo\n");
    image = original;
    applyPatch(kept.patch, image.data(), image.size());
    EXPECT_TRUE(checkRevert(kept.patch, image.data(), image.size()).fits());
    const RevertResult result = revertPatch(kept.patch, image.data(), image.size());
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.reverted, 1u);
    EXPECT_EQ(result.kept, 2u);
    // 04-05 go back to 0405, while CCDD and FF stay where the kept records put them.
    EXPECT_EQ(image, hexBytes("00010203 0405 0607 CCDD FF 0B0C0D0E0F"));
}

TEST(VkpRevert, AChangedRecordIsReportedAndSkipped)
{
    const ParseResult parsed = parseOk("04: 0405 AABB\n08: 0809 CCDD\n");
    Bytes image = countingImage(16);
    applyPatch(parsed.patch, image.data(), image.size());
    // Changes a byte the second record wrote, so its NEW is no longer found.
    image[9] = 0x42;

    const RevertReport report = checkRevert(parsed.patch, image.data(), image.size());
    EXPECT_FALSE(report.fits());
    // A mismatch still leaves the revert possible, though it no longer fits.
    EXPECT_TRUE(report.possible());
    EXPECT_EQ(report.records[1].state, RevertState::Mismatch);
    EXPECT_EQ(report.records[1].mismatchAddress, 9u);
    EXPECT_EQ(report.records[1].imageByte, 0x42);
    EXPECT_EQ(report.records[1].expectedByte, 0xDD);
    EXPECT_EQ(revertText(parsed.patch, report),
              "000004 (line 1): reverts\n"
              "000008 (line 2): NEW not found at 000009: the image holds 42, the patch wrote DD\n"
              "records: 2, revert: 1, already reverted: 0, NEW not found: 1, without OLD: 0, kept: 0 - "
              "the patch does not fit this image\n");

    const RevertResult forced = revertPatch(parsed.patch, image.data(), image.size());
    EXPECT_EQ(forced.reverted, 1u);
    EXPECT_EQ(forced.skipped, 1u);
    // The changed record is skipped whole, so its first byte keeps CC along with the 42; the first
    // record is still reverted.
    EXPECT_EQ(image, hexBytes("00010203 0405 0607 CC42 0A0B0C0D0E0F"));
}

// ---- diff

TEST(VkpDiff, EveryRunOfDifferingBytesInRecordsOfSixteen)
{
    const Bytes original = countingImage(100);
    Bytes changed = original;
    // Bytes 40-79 differ; cut at 16 bytes, the run gives records at 0x28, 0x38 and 0x48.
    for (std::size_t i = 40; i < 80; ++i) // a run of 40: 16 + 16 + 8
        changed[i] ^= 0x55;
    changed[99] = 0xEE; // the last byte
    changed[0] = 0xEE;  // the first byte
    const DiffResult diff =
        diffText(original.data(), original.size(), changed.data(), changed.size(), "a.bin", "b.bin");
    EXPECT_TRUE(diff.warnings.empty());
    // The first byte, the three pieces of the run and the last byte (0x63) make five records, 1 +
    // 40 + 1 = 42 bytes.
    EXPECT_EQ(diff.records, 5u);
    EXPECT_EQ(diff.differingBytes, 42u);
    EXPECT_EQ(diff.text,
              "; Differences between a.bin (100 bytes) and b.bin (100 bytes)\r\n;\r\n"
              "000000: 00 EE\r\n"
              "000028: 28292A2B2C2D2E2F3031323334353637 7D7C7F7E79787B7A6564676661606362\r\n"
              "000038: 38393A3B3C3D3E3F4041424344454647 6D6C6F6E69686B6A1514171611101312\r\n"
              "000048: 48494A4B4C4D4E4F 1D1C1F1E19181B1A\r\n"
              "000063: 63 EE\r\n");
}

// Equal stretches are passed over in blocks and words: a lone difference must be found wherever it falls.
TEST(VkpDiff, FindsASingleDifferenceAtEveryOffset)
{
    const Bytes original = countingImage(8300);
    std::vector<std::size_t> offsets;
    // Offsets at the start, around offset 4096 (4064 to 4159) and over the last 140 bytes of the
    // image.
    for (std::size_t at = 0; at < 100; ++at)
        offsets.push_back(at);
    for (std::size_t at = 4064; at < 4160; ++at)
        offsets.push_back(at);
    for (std::size_t at = 8160; at < original.size(); ++at)
        offsets.push_back(at);
    for (std::size_t at : offsets) {
        Bytes changed = original;
        // Flipping the top bit always makes the byte differ from the original.
        changed[at] ^= 0x80;
        const DiffResult diff = diffText(original.data(), original.size(), changed.data(), changed.size(), "a", "b");
        const ParseResult parsed = parseOk(diff.text);
        ASSERT_EQ(parsed.patch.size(), 1u) << at;
        EXPECT_EQ(parsed.patch.records()[0].address, at);
    }
}

TEST(VkpDiff, ComparesTheCommonLengthOfImagesOfDifferentSizes)
{
    const Bytes original = countingImage(64);
    Bytes changed = countingImage(80);
    changed[10] = 0xAA;
    // Byte 70 lies past the common length of 64, so it makes no record.
    changed[70] = 0xBB; // past the common length
    const DiffResult diff =
        diffText(original.data(), original.size(), changed.data(), changed.size(), "a.bin", "b.bin");
    ASSERT_EQ(diff.warnings.size(), 1u);
    EXPECT_EQ(diff.warnings[0], "a.bin is 64 bytes and b.bin is 80 bytes: only the first 64 bytes are compared");
    // The common length is both reported as a warning and written into the text as a comment line.
    EXPECT_NE(diff.text.find("; Only the first 64 bytes, the common length, are compared.\r\n"), std::string::npos);
    const ParseResult parsed = parseOk(diff.text);
    EXPECT_EQ(describe(parsed.patch, false), describe(std::vector<Rec>{{10, "0A", "AA"}}));

    const DiffResult same = diffText(original.data(), original.size(), original.data(), original.size(), "a", "a");
    EXPECT_EQ(same.records, 0u);
    // Equal images give a text that parses to an empty patch.
    EXPECT_TRUE(parseOk(same.text).patch.empty());
}

// ---- round trips over random images

namespace {

struct ListingPatch {
    std::string text;
    std::vector<std::string> records; // as describe() writes them
};

// A patch as Dravik writes it: the header, the model line, then records in ascending order, each OLD taken from
// the image, every NEW byte different from OLD's, records at least a byte apart and at most 12 bytes long.
ListingPatch makeListing(const Bytes& image, std::mt19937& random)
{
    ListingPatch listing;
    listing.text = kListingHeader + "; C55, v38\r\n\r\n";
    // One record per whole 1024-byte slot, 64 for a 64 KiB image. A record starts within the
    // slot's first 1000 bytes and is at most 12 long, so it ends by slot + 1011 and records stay
    // ascending and apart.
    for (std::uint32_t slot = 0; slot + 1024 <= image.size(); slot += 1024) {
        const std::uint32_t address = slot + static_cast<std::uint32_t>(random() % 1000);
        const std::size_t length = 1 + random() % 12;
        const Bytes old(image.begin() + address, image.begin() + address + static_cast<std::ptrdiff_t>(length));
        Bytes fresh = old;
        for (auto& byte : fresh)
            byte ^= static_cast<std::uint8_t>(1 + random() % 255);
        char head[16];
        // Six hex digits and ": "; 16 bytes hold even an eight-digit address with its NUL.
        std::snprintf(head, sizeof head, "%06X: ", static_cast<unsigned>(address));
        listing.text += head + hexText(old) + " " + hexText(fresh) + "\r\n";
        listing.records.push_back(describe(address, hexText(old), hexText(fresh), 0));
    }
    return listing;
}

} // namespace

TEST(VkpRoundTrip, ListingAppliesRevertsDiffsAndShows)
{
    std::mt19937 random(55);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const Bytes original = randomBytes(random, 64 * 1024);
        const ListingPatch listing = makeListing(original, random);
        const ParseResult parsed = parseOk(listing.text);
        EXPECT_TRUE(parsed.warnings.empty()) << diagnostics(parsed.warnings);
        EXPECT_EQ(describe(parsed.patch, false), listing.records);
        const Patch& patch = parsed.patch;

        EXPECT_EQ(checkPatch(patch, original.data(), original.size()).verdict(), CheckVerdict::Applies);
        Bytes image = original;
        EXPECT_EQ(applyPatch(patch, image.data(), image.size()).written, patch.size());
        EXPECT_EQ(checkPatch(patch, image.data(), image.size()).verdict(), CheckVerdict::Applied);

        const DiffResult diff = diffText(original.data(), original.size(), image.data(), image.size(), "a", "b");
        // Every byte of each record differs and records are apart and at most 12 bytes, so each
        // becomes exactly one diff record with the same OLD and NEW.
        EXPECT_EQ(describe(parseOk(diff.text).patch, false), describe(patch, false));

        const ParseResult shown = parseOk(showText(patch));
        EXPECT_EQ(describe(shown.patch, false), describe(patch, false));

        // The repair patch is built from the unpatched image and applied to a copy of the patched
        // one.
        const ParseResult repair = parseOk(repairText(patch, original.data(), original.size(), {"p", "i"}));
        Bytes repaired = image;
        applyPatch(repair.patch, repaired.data(), repaired.size());
        EXPECT_EQ(repaired, original);

        ASSERT_TRUE(checkRevert(patch, image.data(), image.size()).fits());
        // Every record gives OLD, so each one is reverted.
        EXPECT_EQ(revertPatch(patch, image.data(), image.size()).reverted, patch.size());
        EXPECT_EQ(image, original);
    }
}

// Records at random places, overlapping, each written against the image as the records above it left it.
TEST(VkpRoundTrip, OverlappingRecordsApplyAndRevertInOrder)
{
    std::mt19937 random(1251);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const Bytes original = randomBytes(random, 4096);
        Bytes expected = original;
        std::string text;
        for (int r = 0; r < 200; ++r) {
            // Up to 24 NEW bytes, with 0 to 2 extra OLD bytes after them.
            const std::size_t length = 1 + random() % 24;
            // Addresses below 232 keep a record of at most 26 bytes inside the first 258 bytes of
            // the 4096-byte image.
            const std::size_t address = random() % (256 - 24); // crowded: most records overlap others
            const std::size_t extra = random() % 3;
            // OLD is read from expected, the image as the records so far have left it, which is
            // what checkPatch and applyPatch see when they go in order.
            const Bytes old(expected.begin() + static_cast<std::ptrdiff_t>(address),
                            expected.begin() + static_cast<std::ptrdiff_t>(address + length + extra));
            const Bytes fresh = randomBytes(random, length);
            // expected takes NEW now, so the next record's OLD sees it.
            std::copy(fresh.begin(), fresh.end(), expected.begin() + static_cast<std::ptrdiff_t>(address));
            char head[16];
            // %zX writes the address with no padding.
            std::snprintf(head, sizeof head, "%zX: ", address);
            text += head + hexText(old) + " " + hexText(fresh) + "\n";
        }
        const ParseResult parsed = parseOk(text);
        const Patch& patch = parsed.patch;
        const CheckReport before = checkPatch(patch, original.data(), original.size());
        for (const RecordCheck& record : before.records)
            EXPECT_TRUE(record.oldFound);

        Bytes image = original;
        applyPatch(patch, image.data(), image.size());
        EXPECT_EQ(image, expected);
        const CheckReport after = checkPatch(patch, image.data(), image.size());
        EXPECT_EQ(after.verdict(), CheckVerdict::Applied);

        const ParseResult repair = parseOk(repairText(patch, original.data(), original.size(), {"p", "i"}));
        Bytes repaired = image;
        applyPatch(repair.patch, repaired.data(), repaired.size());
        EXPECT_EQ(repaired, original);

        EXPECT_TRUE(checkRevert(patch, image.data(), image.size()).fits());
        revertPatch(patch, image.data(), image.size());
        EXPECT_EQ(image, original);
    }
}

TEST(VkpRoundTrip, ApplyingADiffTurnsTheFirstImageIntoTheSecond)
{
    std::mt19937 random(38);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Sizes from 64 KiB up to 64 KiB + 63, so the length is rarely a multiple of a word.
        const Bytes original = randomBytes(random, 64 * 1024 + random() % 64);
        Bytes changed = original;
        // Single bytes, short runs, long runs, and the last bytes.
        for (int k = 0; k < 50; ++k) {
            const std::size_t at = random() % changed.size();
            // Every tenth change is a run of up to 100 bytes; the rest are one to three bytes.
            const std::size_t length = k % 10 == 0 ? 1 + random() % 100 : 1 + random() % 3;
            for (std::size_t i = at; i < at + length && i < changed.size(); ++i)
                changed[i] = static_cast<std::uint8_t>(random());
        }
        // On odd rounds the last byte always differs, so the diff's end is tested.
        if (round % 2)
            changed.back() ^= 1;
        const DiffResult diff = diffText(original.data(), original.size(), changed.data(), changed.size(), "a", "b");
        const ParseResult parsed = parseOk(diff.text);
        for (const PatchRecord& record : parsed.patch.records())
            EXPECT_LE(record.newSize, kDiffRecordBytes);
        EXPECT_EQ(checkPatch(parsed.patch, original.data(), original.size()).verdict(), CheckVerdict::Applies);
        Bytes image = original;
        applyPatch(parsed.patch, image.data(), image.size());
        EXPECT_EQ(image, changed);
    }
}

// A diff written to a sink comes in blocks as it is made, never the whole text at once, and is the same text.
TEST(VkpDiff, WrittenAsItIsMadeInBlocks)
{
    std::vector<std::uint8_t> original(4 << 20, 0x00), changed(4 << 20, 0x00);
    // Every third byte differs, so each record is one byte.
    for (std::size_t i = 0; i < changed.size(); i += 3)
        changed[i] = 0xA5; // some 1.4 million records, 40 MB of text
    class Blocks final : public dravik::ByteSink {
    public:
        using dravik::ByteSink::write;
        void write(const char* bytes, std::size_t size) override
        {
            largest = std::max(largest, size);
            ++writes;
            text.append(bytes, size);
        }
        // largest is the biggest single write and writes the number of calls.
        std::size_t largest = 0, writes = 0;
        std::string text;
    } blocks;
    const DiffResult streamed =
        diffText(original.data(), original.size(), changed.data(), changed.size(), "a.bin", "b.bin", blocks);
    // With a sink the text goes there, and the result's text stays empty.
    EXPECT_TRUE(streamed.text.empty());
    EXPECT_GT(blocks.writes, 100u);
    // More than 100 writes, each under 65 KiB, shows the text arrived in blocks rather than all at
    // once.
    EXPECT_LT(blocks.largest, std::size_t(65 << 10));
    const DiffResult whole =
        diffText(original.data(), original.size(), changed.data(), changed.size(), "a.bin", "b.bin");
    EXPECT_EQ(streamed.records, whole.records);
    // EXPECT_TRUE with == rather than EXPECT_EQ, since EXPECT_EQ would print both texts of some 40
    // MB on a failure.
    EXPECT_TRUE(blocks.text == whole.text);
}
