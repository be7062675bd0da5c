/*
 * Tests the open command's listing from the bottom up: address and model lines, the UTF-8, UTF-16,
 * Windows-1251 and Windows-1252 conversions the listing shares with the patches, model
 * identification from signature blocks, the display-patch scan and its progress and dispatch
 * order, and finally the whole command against a StringLineList. The scan is checked against
 * referenceScan, a position-by-position oracle, on random images dense in near misses, and every
 * SIMD kernel is checked the same way over arbitrary split ranges. RecordingGauge puts gauge calls
 * and dispatch callbacks into one list, so their order can be asserted.
 */
#include "FullflashFixture.h"
#include "contracts/LineListContract.h"

#include "DisplayPatchScan.h"
#include "FullflashImage.h"
#include "Identification.h"
#include "LineText.h"
#include "Listing.h"
#include "OpenCommand.h"
#include "PlatformError.h"
#include "ScanKernels.h"
#include "StringLineList.h"
#include "UnicodeText.h"
#include "Windows1251.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <random>

using namespace dravik;
using namespace dravik::listing;
using namespace dravik::test;
using Finding = Identification::Finding;

namespace {

// Records the gauge and the dispatch points as one sequence, so that their order can be checked.
class RecordingGauge final : public ProgressGauge {
public:
    void setMaxValue(std::int32_t value) override { events.push_back("max " + std::to_string(value)); }
    void setProgress(std::int32_t value) override { events.push_back("progress " + std::to_string(value)); }
    std::vector<std::string> events;
};

// Runs the scan with a gauge that records nothing and no dispatch callback, and returns only the
// listing lines.
std::vector<std::string> scanLines(const Bytes& image)
{
    StringLineList lines;
    NullGauge gauge;
    scanDisplayPatches(image.data(), static_cast<std::int32_t>(image.size()), lines, gauge, nullptr);
    return lines.lines();
}

// The open command's loader for an image built in the test.
std::function<FullflashImage()> loaderOf(const Bytes& image)
{
    // The lambda captures the image by reference, so the Bytes must outlive every call of the
    // returned loader. Each test keeps its image alive for the whole command.
    return [&image] { return FullflashImage::fromBytes(image.data(), image.size()); };
}

} // namespace

// ---- listing lines

TEST(Listing, AddressesAreUpperCaseHexOfAtLeastSixDigits)
{
    // Addresses are padded to six digits, but never cut: 16777216 (0x1000000) needs seven.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "000000"},        {255, "0000FF"},       {0xABCDEF, "ABCDEF"},
        {16777215, "FFFFFF"}, {16777216, "1000000"}, {0x7FFFFFC5, "7FFFFFC5"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(formatAddress(offset), text) << offset;
}

// A CR or an LF in the name becomes one space each, so "X\r\n000100" becomes "X  000100", with two
// spaces, on the single model line. Other bytes, even 0xFF, pass through unchanged.
TEST(Listing, ModelLineJoinsNameAndDecimalVersion)
{
    const struct {
        std::string name;
        std::uint8_t version;
        std::string line;
    } cases[] = {
        {"C55", 38, "; C55, v38"},
        {"", 0, "; , v0"},
        {"S45i", 255, "; S45i, v255"},
        {"\xFF\xFF", 7, "; \xFF\xFF, v7"},
        // A crafted name must not start a line of its own in the listing.
        {"X\r\n000100: 00 11", 1, "; X  000100: 00 11, v1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing::modelLine(c.name, c.version), c.line);
}

// ---- the text rules of base/, which the listing and the patches share

TEST(TextRules, WellFormedTextRoundTripsBetweenUtf8AndUtf16)
{
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {"empty", "", u""},
        {"ASCII with a NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"umlaut and euro", "f\xC3\xBCr 5 \xE2\x82\xAC", u"f\u00FCr 5 \u20AC"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xBE", u"\u041F\u0440\u043E"},
        {"the edges of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", u"\u007F\u0080\u07FF\u0800\uFFFF"},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        {"a surrogate pair", "\xF0\x9F\x93\xB1", std::u16string{char16_t(0xD83D), char16_t(0xDCF1)}},
        {"the first and last supplementary", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         std::u16string{char16_t(0xD800), char16_t(0xDC00), char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    // Each row is checked in three ways: it is valid, it converts to the expected UTF-16, and it
    // converts back to the same bytes.
    for (const auto& row : rows) {
        EXPECT_TRUE(isValidUtf8(row.utf8)) << row.name;
        EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16) << row.name;
        EXPECT_EQ(utf8FromUtf16(row.utf16), row.utf8) << row.name;
    }

    // Every character, both ways: its UTF-8 reads back as one sequence of its own length, its UTF-16 (one unit or
    // a pair) converts to the same UTF-8.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogate code points have no UTF-8 form of their own, so they are skipped. Every other
        // point from 0 to 0x10FFFF is checked.
        if (isHighSurrogate(c) || isLowSurrogate(c))
            continue;
        std::string utf8;
        appendUtf8(utf8, c);
        const Utf8Sequence sequence = readUtf8Sequence(utf8, 0);
        // ASSERT stops the test at the first bad character instead of reporting up to a million
        // failures.
        ASSERT_TRUE(sequence.wellFormed && sequence.character == c && sequence.length == utf8.size())
            << static_cast<std::uint32_t>(c);
        char16_t units[2];
        const std::size_t count = writeUtf16(c, units);
        // Points below 0x10000 take one UTF-16 unit, and all others take a surrogate pair.
        ASSERT_EQ(count, c < 0x10000 ? 1u : 2u) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(utf8FromUtf16(std::u16string_view(units, count)), utf8) << static_cast<std::uint32_t>(c);
    }
}

// An ill-formed piece becomes one U+FFFD in UTF-16 (the lead byte with the continuation bytes that fit it; a byte
// that cannot lead stands alone), and one '?' per byte in Windows-1251, as before.
TEST(TextRules, IllFormedUtf8IsReplacedPieceByPiece)
{
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        std::string windows1251;
    } rows[] = {
        {"cut at the end", "a\xC3", u"a\uFFFD", "a?"},
        {"cut before ASCII",
         "\xE2\x82"
         "A",
         u"\uFFFD"
         "A",
         "??A"},
        {"cut four-byte form", "\xF0\x9F\x93", u"\uFFFD", "???"},
        {"never a UTF-8 byte",
         "\xFF"
         "b",
         u"\uFFFD"
         "b",
         "?b"},
        {"a lone continuation byte", "\x80\xBF", u"\uFFFD\uFFFD", "??"},
        {"overlong two-byte NUL", "\xC0\x80", u"\uFFFD\uFFFD", "??"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", "???"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "????"},
        {"a good character after a bad one", "\xC3\xD0\x96", u"\uFFFD\u0416", "?\xC6"},
    };
    // The expected values show the difference between the two replacements. UTF-16 merges a lead
    // byte with the continuation bytes that fit it, so the cut "\xE2\x82" gives one U+FFFD. C0, E0
    // 80, ED A0 and F4 90 are refused as leads of those forms, so each of their bytes becomes its
    // own U+FFFD. Windows-1251 always gives one '?' per bad byte.
    for (const auto& row : rows) {
        EXPECT_FALSE(isValidUtf8(row.utf8)) << row.name;
        EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16) << row.name;
        EXPECT_EQ(windows1251FromUtf8(row.utf8), row.windows1251) << row.name;
    }
}

TEST(TextRules, UnpairedSurrogatesBecomeOneReplacementEach)
{
    // The boundary rows fix the ranges at D800 to DBFF for the high half and DC00 to DFFF for the
    // low half.
    const std::pair<char32_t, bool> highs[] = {{0xD7FF, false}, {0xD800, true}, {0xDBFF, true}, {0xDC00, false}};
    for (const auto& [unit, high] : highs)
        EXPECT_EQ(isHighSurrogate(unit), high) << static_cast<std::uint32_t>(unit);
    const std::pair<char32_t, bool> lows[] = {{0xDBFF, false}, {0xDC00, true}, {0xDFFF, true}, {0xE000, false}};
    for (const auto& [unit, low] : lows)
        EXPECT_EQ(isLowSurrogate(unit), low) << static_cast<std::uint32_t>(unit);

    const std::string kReplacement = "\xEF\xBF\xBD";
    // Only a well-ordered high-low pair decodes. In the last row, the first high half has no low
    // half after it, so it becomes one replacement, and the pair that follows still decodes to one
    // four-byte character.
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } rows[] = {
        {"a high half at the end", {u'a', char16_t(0xD800)}, "a" + kReplacement},
        {"a low half alone", {char16_t(0xDC00), u'b'}, kReplacement + "b"},
        {"the halves the wrong way round", {char16_t(0xDC00), char16_t(0xD800)}, kReplacement + kReplacement},
        {"a high half before a pair",
         {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         kReplacement + "\xF0\x9F\x98\x80"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(utf8FromUtf16(row.utf16), row.utf8) << row.name;
}

TEST(TextRules, TheCodePagesMapEveryByteToOneCharacter)
{
    // Windows-1251 byte by byte, as the patch parser reads it, agrees with the whole-text conversion.
    for (int byte = 0; byte < 256; ++byte) {
        // The per-byte lookup the patch parser uses has to agree with the whole-string conversion
        // for all 256 bytes, so the two can never drift apart.
        const std::u16string character(1, windows1251Character(static_cast<unsigned char>(byte)));
        EXPECT_EQ(utf8FromUtf16(character), utf8FromWindows1251(std::string(1, static_cast<char>(byte)))) << byte;
    }
    // 0x98 maps to the code point of the same number, U+0098, rather than to a letter.
    const std::pair<unsigned char, char16_t> cyrillic[] = {
        {0x41, u'A'},      {0x80, u'\u0402'}, {0x88, u'\u20AC'}, {0x98, u'\u0098'},
        {0xA8, u'\u0401'}, {0xB9, u'\u2116'}, {0xC0, u'\u0410'}, {0xFF, u'\u044F'},
    };
    for (const auto& [byte, character] : cyrillic)
        EXPECT_EQ(windows1251Character(byte), character) << int(byte);
    // In Windows-1252, 0x81 likewise maps to U+0081, while 0x80 and 0x9F map to letters.
    const std::pair<unsigned char, char16_t> western[] = {
        {0x41, u'A'}, {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x9F, u'\u0178'}, {0xFC, u'\u00FC'},
    };
    for (const auto& [byte, character] : western)
        EXPECT_EQ(windows1252Character(byte), character) << int(byte);
}

TEST(TextRules, AddressesAndCommentTextAreWrittenAsBefore)
{
    const std::pair<std::uint32_t, const char*> addresses[] = {
        {0, "000000"},          {0xABCDEF, "ABCDEF"},    {0xFFFFFF, "FFFFFF"},
        {0x1000000, "1000000"}, {0x0ABCDEF1, "ABCDEF1"}, {0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const auto& [address, text] : addresses) {
        // The buffer has to hold the longest address. 0xFFFFFFFF takes eight digits, and
        // writeAddress returns how many it wrote.
        char digits[kMaxAddressDigits];
        EXPECT_EQ(std::string(digits, static_cast<std::size_t>(writeAddress(digits, address))), text);
        std::string line = "; ";
        appendAddress(line, address);
        EXPECT_EQ(line, std::string("; ") + text); // appended after what is there
        EXPECT_EQ(formatAddress(address), text);
    }

    // CR and LF each become a space, so "\r\n" gives two spaces. NUL, tab and 0xFF are copied
    // unchanged, which is why the fourth case builds its strings with an explicit length.
    const std::pair<std::string, std::string> comments[] = {
        {"", ""},
        {"C55", "C55"},
        {"a\rb\nc\r\n", "a b c  "},
        {std::string("\xFF\0\t", 3), std::string("\xFF\0\t", 3)},
    };
    for (const auto& [text, expected] : comments) {
        std::string line = "; ";
        appendCommentText(line, text);
        EXPECT_EQ(line, "; " + expected);
    }
}

TEST(Windows1252, EveryByteRoundTripsAndDecodesToItsCharacter)
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.push_back(static_cast<char>(byte));
    // Every byte decodes to exactly one UTF-16 unit, and encoding the result gives back the same
    // 256 bytes.
    const std::u16string text = fromWindows1252(bytes);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(toWindows1252(text), bytes);
    const std::pair<int, char16_t> cases[] = {
        {0x00, 0x0000}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x8A, 0x0160},
        {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9E, 0x017E}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xDF, 0x00DF}, {0xE4, 0x00E4}, {0xFC, 0x00FC}, {0xFF, 0x00FF},
    };
    for (const auto& [byte, codePoint] : cases)
        EXPECT_EQ(text[static_cast<std::size_t>(byte)], codePoint) << byte;
}

TEST(Windows1252, CharactersWithoutAByteBecomeOneQuestionMarkEach)
{
    // A character outside the code page becomes one '?'. A surrogate pair counts as one character,
    // so "a\U0001F600b" gives "a?b". Each unpaired half gives its own '?'. U+0080 and U+009F give
    // '?' because bytes 0x80 and 0x9F decode to other characters.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"MOV R0, #1", "MOV R0, #1"},
        {u"Grüße, Händler",
         "Gr\xFC\xDF"
         "e, H\xE4ndler"},
        {u"5 € – 7", "5 \x80 \x96 7"},
        {u"\u0100", "?"},
        {u"\u0080", "?"},
        {u"\u009F", "?"},
        {u"Ж", "?"},
        {u"a\U0001F600b", "a?b"},
        {u"\U0001F600\U0001F601", "??"},
        {std::u16string{char16_t(0xD83D), u'x'}, "?x"},
        {std::u16string{u'x', char16_t(0xD83D)}, "x?"},
        {std::u16string{char16_t(0xDE00), u'x'}, "?x"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "??"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(toWindows1252(text), bytes);
}

// Every code unit of the Basic Multilingual Plane encodes either to '?' or to the one byte that decodes back to it,
// and exactly 256 of them (one per byte) are representable.
TEST(Windows1252, EncodesExactlyTheDecodedCharacters)
{
    // Surrogate halves cannot stand alone, so they are skipped. Every other BMP unit has to encode
    // to exactly one byte.
    int representable = 0;
    for (char32_t codeUnit = 0; codeUnit <= 0xFFFF; ++codeUnit) {
        if (isHighSurrogate(codeUnit) || isLowSurrogate(codeUnit))
            continue;
        const std::u16string character(1, static_cast<char16_t>(codeUnit));
        const std::string bytes = toWindows1252(character);
        ASSERT_EQ(bytes.size(), 1u);
        // A '?' stands for "no byte", except for U+003F itself, whose true byte is '?' and which
        // is counted.
        if (bytes[0] == '?' && codeUnit != u'?')
            continue;
        ++representable;
        EXPECT_EQ(fromWindows1252(bytes), character) << std::hex << static_cast<unsigned>(codeUnit);
    }
    // 256 means that every byte's character encodes back to that byte, and that nothing else does.
    EXPECT_EQ(representable, 256);
}

TEST(Windows1252, AppendKeepsWhatIsThere)
{
    // appendWindows1252 decodes after the existing text. The empty append adds nothing, and 0x80
    // and 0xFC decode to the euro sign and ü.
    std::u16string text = u"Preis: ";
    appendWindows1252(text, "5 \x80");
    appendWindows1252(text, {});
    appendWindows1252(text, " f\xFCr alle");
    EXPECT_EQ(text, u"Preis: 5 € für alle");
}

// ---- identification

TEST(Identification, SizesAndBlocks)
{
    // 8 MiB plus 524167 is the least size at which block 8 can be probed. Below it, an image with
    // no signature is unusable, not merely unidentified.
    const std::size_t kLimit = 8 * kMiB + 524167; // 8,912,775
    const struct {
        const char* name;
        std::size_t size;
        int signatureBlock; // -1: none
        Finding outcome;
        int block;
    } cases[] = {
        {"empty image", 0, -1, Finding::UnusableImage, -1},
        {"one byte short of block 0's probe", 524166, -1, Finding::UnusableImage, -1},
        {"block 0 just probeable", 524167, 0, Finding::Identified, 0},
        {"4 MiB without signature", 4 * kMiB, -1, Finding::UnusableImage, -1},
        {"4 MiB with signature in block 3", 4 * kMiB, 3, Finding::Identified, 3},
        {"signature in block 8 at the least size", kLimit, 8, Finding::Identified, 8},
        {"no signature at the least size", kLimit, -1, Finding::NotIdentified, -1},
        {"no signature one byte short", kLimit - 1, -1, Finding::UnusableImage, -1},
        {"16 MiB, signature only in block 9", 16 * kMiB, 9, Finding::NotIdentified, -1},
    };
    for (const auto& c : cases) {
        // The image is filled with 0xFF, so only the planted signature can be found. Version 9 is
        // arbitrary.
        Bytes image(c.size, 0xFF);
        if (c.signatureBlock >= 0)
            plantSignature(image, static_cast<std::size_t>(c.signatureBlock), bytesOf("C55"), 9);
        const Identification result = identifyModel(image.data(), static_cast<std::int32_t>(image.size()));
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.block, c.block) << c.name;
    }
}

// Block 8's signature, planted at the least size, no longer counts once the image is one byte
// short, so the size limit holds even when the bytes are present.
TEST(Identification, SignatureInBlock8CutByOneByteIsUnusable)
{
    Bytes image(8 * kMiB + 524167, 0x00);
    plantSignature(image, 8, bytesOf("C55"), 1);
    // Popping the last byte makes the image one byte shorter than block 8's probe needs.
    image.pop_back();
    EXPECT_EQ(identifyModel(image.data(), static_cast<std::int32_t>(image.size())).outcome, Finding::UnusableImage);
}

// Block 1 carries a signature with one byte changed, and block 2 carries a stray version byte. The
// identification still has to take every field from block 3, the first block with a whole
// signature.
TEST(Identification, PartialSignatureIsPassedOverAndFieldsComeFromTheSignatureBlock)
{
    Bytes image(4 * kMiB, 0x00);
    plantSignature(image, 1, bytesOf("WRONG"), 1);
    // Overwrites one byte of block 1's signature text, so that block no longer matches.
    image[1 * kMiB + 0x7FF80 + 6] = 'X'; // "SIEMENX"
    plantSignature(image, 3, bytesOf("ME45"), 23);
    image[2 * kMiB + 0x7FF50] = 99; // a version byte in a block without signature
    const Identification result = identifyModel(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_EQ(result.outcome, Finding::Identified);
    EXPECT_EQ(result.block, 3);
    EXPECT_EQ(result.modelName, "ME45");
    EXPECT_EQ(result.version, 23);
}

// Zero bytes are dropped wherever they stand, at the start or in the middle. Every other byte,
// 0xFF included, is kept.
TEST(Identification, NameBytesLoseOnlyTheirZeros)
{
    const struct {
        Bytes name;
        std::string expected;
    } cases[] = {
        {{0x41, 0x42, 0x00, 0x43}, "ABC"},
        {{}, ""},
        {{0x00, 0x00, 0x53, 0x34, 0x35}, "S45"},
        {Bytes(16, 0xFF), std::string(16, '\xFF')},
        {bytesOf("SL45i 0123456789"), "SL45i 0123456789"},
    };
    for (const auto& c : cases) {
        Bytes image(524167, 0x00);
        plantSignature(image, 0, c.name, 0);
        EXPECT_EQ(identifyModel(image.data(), static_cast<std::int32_t>(image.size())).modelName, c.expected);
    }
}

// An identified image gives its model line and a blank line, an unidentified one gives the warning
// and a blank line, and an unusable one gives only the error line.
TEST(Identification, LinesOfEachOutcome)
{
    StringLineList lines;
    addIdentificationLines({Finding::Identified, 0, "C55", 255}, lines);
    addIdentificationLines({Finding::NotIdentified, -1, "", 0}, lines);
    addIdentificationLines({Finding::UnusableImage, -1, "", 0}, lines);
    EXPECT_EQ(lines.lines(), (std::vector<std::string>{"; C55, v255", "", "; WARNING: Unknown/Unsupported Modell", "",
                                                       ";ERROR: unknown Fullflash File. Please use an *.bin Fullflash "
                                                       "File."}));
}

// ---- scan

TEST(Scan, PatternLinesAndBounds)
{
    // The scan covers positions 0 to size - 59. In a 1000-byte image, B at 941 (0x3AD) is found
    // and B at 942 is not, even though its six bytes still fit.
    const std::size_t size = 1000;
    const struct {
        const char* name;
        std::size_t offset;
        Bytes bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"A at 0x100",
         0x100,
         patternA(),
         {"000100: 4A 3A", "000104: 4A 3A", "000108: 4A 3A", "00010C: 4A 3A", "000110: 4A 3A", "000114: 4A 3A",
          "000118: 4A 3A", "00011C: 4A 3A"}},
        {"B", 0x20, kPatternB, {"000020: DC4D484A3D0A DC4D484ACC00"}},
        {"C ends in 03", 0x21, kPatternC, {"000021: DC4D485A3D03 DC4D485ACC00"}},
        {"C ending in 0A gives nothing", 0x21, {0xDC, 0x4D, 0x48, 0x5A, 0x3D, 0x0A}, {}},
        {"D", 0, kPatternD, {"000000: 0D0848C12D06 0D0848C10D06"}},
        {"B at size - 59 is found", size - 59, kPatternB, {"0003AD: DC4D484A3D0A DC4D484ACC00"}},
        {"B at size - 58 is not", size - 58, kPatternB, {}},
        {"B at the very end is not", size - 6, kPatternB, {}},
        {"D one byte short", 0x40, {0x0D, 0x08, 0x48, 0xC1, 0x2D, 0x07}, {}},
    };
    for (const auto& c : cases) {
        Bytes image(size, 0x00);
        plant(image, c.offset, c.bytes);
        EXPECT_EQ(scanLines(image), c.lines) << c.name;
    }
}

// Pattern A tests only the bytes at offsets 0, 4, ..., 28 and 32, 33. Flipping the low bit of any
// of them loses the match.
TEST(Scan, PatternAChecksEachTestedByteAndIgnoresTheOthers)
{
    const Bytes a = patternA();
    for (std::size_t tested : {0, 4, 8, 12, 16, 20, 24, 28, 32, 33}) {
        Bytes image(200, 0x00);
        plant(image, 50, a);
        image[50 + tested] ^= 0x01;
        EXPECT_TRUE(scanLines(image).empty()) << "byte +" << tested;
    }
    Bytes swapped(200, 0x00);
    plant(swapped, 50, a);
    // Swapping the two tail bytes keeps their values but breaks their order, so this also loses
    // the match.
    std::swap(swapped[50 + 32], swapped[50 + 33]); // AB B9
    EXPECT_TRUE(scanLines(swapped).empty());

    Bytes noisy(200, 0x00);
    plant(noisy, 50, a);
    // The bytes between the tested ones get values from 0x90 up. They are not checked, so A still
    // gives its 8 lines.
    for (std::size_t i = 0; i < 32; ++i)
        if (i % 4 != 0)
            noisy[50 + i] = static_cast<std::uint8_t>(0x90 + i);
    EXPECT_EQ(scanLines(noisy).size(), 8u);
}

TEST(Scan, OverlappingAndInterleavedMatchesAreAllReportedInPositionOrder)
{
    Bytes image(300, 0x00);
    // Two A sequences two bytes apart: the 4A bytes interleave and both B9 AB tails fit.
    for (std::size_t start : {100, 102}) {
        for (int k = 0; k < 8; ++k)
            image[start + 4 * k] = 0x4A;
    }
    plant(image, 132, {0xB9, 0xAB, 0xB9, 0xAB});
    // A B sequence that starts inside the span of another A: its 4A byte is one of the A's tested bytes.
    plant(image, 200, patternA());
    // B overwrites bytes 201 to 206 and leaves 4A at 204, which is A's second tested byte, so both
    // matches survive.
    plant(image, 201, kPatternB);
    const std::vector<std::string> lines = scanLines(image);
    // 8 + 8 + 8 + 1 lines. Lines are grouped by the position where a match starts, so all of start
    // 100's lines, up to 0x80, come before start 102's first line, 0x66.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "000064: 4A 3A");
    EXPECT_EQ(lines[7], "000080: 4A 3A");
    EXPECT_EQ(lines[8], "000066: 4A 3A");
    EXPECT_EQ(lines[15], "000082: 4A 3A");
    EXPECT_EQ(lines[16], "0000C8: 4A 3A");
    EXPECT_EQ(lines[23], "0000E4: 4A 3A");
    // B at 201 (0xC9) follows A's last line, 0xE4, because A started earlier, at 200.
    EXPECT_EQ(lines[24], "0000C9: DC4D484A3D0A DC4D484ACC00");
}

TEST(Scan, SevenDigitAddressesFrom16MiB)
{
    Bytes image(16 * kMiB + 200, 0x00);
    plant(image, 16 * kMiB, kPatternB);
    // D at 16 MiB - 6 (0xFFFFFA) keeps six digits, and B at 16 MiB gets seven.
    plant(image, 16 * kMiB - 6, kPatternD);
    EXPECT_EQ(scanLines(image),
              (std::vector<std::string>{"FFFFFA: 0D0848C12D06 0D0848C10D06", "1000000: DC4D484A3D0A DC4D484ACC00"}));
}

TEST(Scan, ProgressAtEveryMultipleOf10000BeforeEachDispatch)
{
    // There are size - 58 positions. Progress is reported at each multiple of 10000 that is
    // examined, and the dispatch follows it. For example, 10059 bytes give positions 0 to 10000,
    // so both 0 and 10000 are reported.
    const struct {
        std::size_t size;
        std::vector<int> progress;
    } cases[] = {
        {58, {}},            // no position at all
        {59, {0}},           // position 0 only
        {10058, {0}},        // positions 0 .. 9999
        {10059, {0, 10000}}, // position 10000 is examined
        {30058 + 1, {0, 10000, 20000, 30000}},
    };
    for (const auto& c : cases) {
        Bytes image(c.size, 0x00);
        StringLineList lines;
        RecordingGauge gauge;
        scanDisplayPatches(image.data(), static_cast<std::int32_t>(image.size()), lines, gauge,
                           [&] { gauge.events.push_back("dispatch"); });
        std::vector<std::string> expected;
        for (int p : c.progress) {
            expected.push_back("progress " + std::to_string(p));
            expected.push_back("dispatch");
        }
        EXPECT_EQ(gauge.events, expected) << c.size;
    }
}

TEST(Scan, LinesOfADispatchIntervalComeAfterItsProgressCall)
{
    Bytes image(30000, 0x00);
    plant(image, 9999, kPatternD);
    plant(image, 10010, kPatternB);
    StringLineList lines;
    RecordingGauge gauge;
    scanDisplayPatches(image.data(), static_cast<std::int32_t>(image.size()), lines, gauge,
                       [&] { gauge.events.push_back("dispatch with " + std::to_string(lines.count()) + " lines"); });
    // D at 9999 lies in the first interval, and B at 10010 lies in the second. Each dispatch sees
    // only the lines of earlier intervals, so a line is added after its interval's dispatch and
    // before the next progress call.
    EXPECT_EQ(gauge.events,
              (std::vector<std::string>{"progress 0", "dispatch with 0 lines", "progress 10000",
                                        "dispatch with 1 lines", "progress 20000", "dispatch with 2 lines"}));
}

namespace {

// The scan as the rules state it, one position after the other; the oracle for the fast scan.
std::vector<std::string> referenceScan(const Bytes& image)
{
    // Mirrors the scan's rules without any speed-up. At each position it checks A, then B, C and
    // D, so lines come out ordered by position and then by pattern.
    std::vector<std::string> lines;
    const auto at = [&](std::size_t i) { return image[i]; };
    // The signed bound keeps size - 58 from wrapping around when the image is shorter than 58
    // bytes, in which case the loop does not run.
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(image.size()) - 58; ++p) {
        const auto q = static_cast<std::size_t>(p);
        // A needs B9 AB at offsets 32 and 33 and 4A at each multiple of 4 from 0 to 28. A match
        // emits one line for each of the eight 4A bytes.
        bool a = at(q + 32) == 0xB9 && at(q + 33) == 0xAB;
        for (int k = 0; k < 8; ++k)
            a = a && at(q + 4 * static_cast<std::size_t>(k)) == 0x4A;
        if (a)
            for (int k = 0; k < 8; ++k)
                lines.push_back(
                    listing::patchLine(static_cast<std::uint32_t>(q + 4 * static_cast<std::size_t>(k)), ": 4A 3A"));
        if (Bytes(image.begin() + p, image.begin() + p + 6) == kPatternB)
            lines.push_back(listing::patchLine(static_cast<std::uint32_t>(q), ": DC4D484A3D0A DC4D484ACC00"));
        if (Bytes(image.begin() + p, image.begin() + p + 6) == kPatternC)
            lines.push_back(listing::patchLine(static_cast<std::uint32_t>(q), ": DC4D485A3D03 DC4D485ACC00"));
        if (Bytes(image.begin() + p, image.begin() + p + 6) == kPatternD)
            lines.push_back(listing::patchLine(static_cast<std::uint32_t>(q), ": 0D0848C12D06 0D0848C10D06"));
    }
    return lines;
}

Bytes hexBytes(const std::string& hex)
{
    Bytes bytes;
    // Reads two hex digits at a time. A trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Images dense in near misses: bytes drawn from the patterns' own values, and whole patterns planted at random,
// overlapping each other and the dispatch intervals' edges.
Bytes nearMissImage(std::mt19937& random)
{
    // Every byte is drawn from the values the patterns are made of, so partial matches are common.
    const std::uint8_t alphabet[] = {0x4A, 0xDC, 0x4D, 0x48, 0x5A, 0x3D, 0x0A, 0x03,
                                     0x0D, 0x08, 0xC1, 0x2D, 0x06, 0xB9, 0xAB, 0x00};
    // Sizes run from 0 to 40000, so empty images, images shorter than the scan window, and images
    // spanning several 10000-position dispatch intervals all occur.
    Bytes image(std::uniform_int_distribution<std::size_t>(0, 40000)(random));
    for (auto& byte : image)
        byte = alphabet[random() % sizeof alphabet];
    const Bytes a = patternA();
    const Bytes* patterns[] = {&kPatternB, &kPatternC, &kPatternD, &a};
    // One pattern is planted per 50 bytes. The modulus keeps each planted pattern wholly inside
    // the image, and the size check skips images too small for it.
    for (std::size_t k = 0; k < image.size() / 50; ++k) {
        const Bytes& bytes = *patterns[random() % 4];
        if (image.size() >= bytes.size())
            plant(image, random() % (image.size() - bytes.size() + 1), bytes);
    }
    return image;
}

} // namespace

TEST(Scan, RandomisedImagesMatchTheReferenceAndOldBytesMatchTheImage)
{
    std::mt19937 random(20261215);
    std::size_t totalLines = 0;
    for (int round = 0; round < 12; ++round) {
        const Bytes image = nearMissImage(random);
        const std::vector<std::string> lines = scanLines(image);
        ASSERT_EQ(lines, referenceScan(image)) << "round " << round << ", size " << image.size();
        for (const std::string& line : lines) {
            // Each line reads "address: old new". The old bytes end at the next blank.
            const std::size_t colon = line.find(": ");
            const std::size_t blank = line.find(' ', colon + 2);
            const std::size_t address = std::stoul(line.substr(0, colon), nullptr, 16);
            const Bytes oldBytes = hexBytes(line.substr(colon + 2, blank - colon - 2));
            const Bytes newBytes = hexBytes(line.substr(blank + 1));
            ASSERT_EQ(oldBytes.size(), newBytes.size()) << line;
            // The old bytes have to be the bytes the image really holds at that address, so a line
            // never claims bytes that are not there.
            ASSERT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(address),
                            image.begin() + static_cast<std::ptrdiff_t>(address + oldBytes.size())),
                      oldBytes)
                << line;
        }
        totalLines += lines.size();
    }
    // Requiring more than 1000 lines over all rounds shows that the comparison was not made on
    // nearly empty results.
    EXPECT_GT(totalLines, 1000u);
}

// Every inner loop, whichever one this processor would pick, over ranges that start and end anywhere.
TEST(Scan, EveryKernelMatchesTheReference)
{
    using Kernel = void (*)(const std::uint8_t*, std::int32_t, std::int32_t, LineList&);
    // The portable kernel is always tested. SSE2 is tested when x86 scanning is built in, and AVX2
    // only when this processor has it. Each kernel scans positions from its second argument up to
    // its third and appends to the list.
    std::vector<std::pair<const char*, Kernel>> kernels = {{"portable", scanPositionsPortable}};
#if DRAVIK_SCAN_X86
    kernels.emplace_back("sse2", scanPositionsSse2);
    if (haveAvx2())
        kernels.emplace_back("avx2", scanPositionsAvx2);
#endif
    std::mt19937 random(4711);
    for (int round = 0; round < 8; ++round) {
        const Bytes image = nearMissImage(random);
        const std::vector<std::string> expected = referenceScan(image);
        // The same end as the reference, clamped to 0 for images shorter than 58 bytes.
        const auto end = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t(image.size()) - 58));
        for (const auto& [name, kernel] : kernels) {
            StringLineList whole;
            kernel(image.data(), 0, end, whole);
            EXPECT_EQ(whole.lines(), expected) << name << ", round " << round;
            // Split at odd places: the lines of the parts, in order, are the lines of the whole.
            StringLineList parts;
            // Pieces of 1 to 97 positions start and end anywhere. The SIMD kernels' unaligned
            // heads and tails must still add up to the whole.
            std::int32_t at = 0;
            while (at < end) {
                const std::int32_t next =
                    std::min<std::int32_t>(end, at + 1 + static_cast<std::int32_t>(random() % 97));
                kernel(image.data(), at, next, parts);
                at = next;
            }
            EXPECT_EQ(parts.lines(), expected) << name << " in parts, round " << round;
        }
    }
}

// ---- the whole open command

TEST(OpenCommand, IdentifiedImageGivesTheWholeListingAndFillsTheGauge)
{
    Bytes image(2 * kMiB, 0xFF);
    plantSignature(image, 1, bytesOf("C55"), 38);
    plant(image, 0x100, patternA());
    plant(image, 0x1000, kPatternD);
    StringLineList lines;
    // The line that the list already held is gone from the final listing, so the command replaces
    // the list's contents rather than appending to them.
    lines.add("what the memo held before");
    RecordingGauge gauge;
    int dispatches = 0;
    const Identification::Finding outcome = runOpenCommand(loaderOf(image), lines, gauge, [&] {
        ++dispatches;
        // The count seen here is the one the list has while the loading notice stands. Both
        // load-time dispatches come before any scan line.
        if (dispatches <= 2) { // both dispatches of the load see the loading notice
            EXPECT_EQ(lines.count(), 12);
        }
        if (dispatches == 1)
            gauge.events.push_back("dispatch 1");
    });
    EXPECT_EQ(outcome, Finding::Identified);

    std::vector<std::string> expected = headerLines();
    expected.insert(expected.end(), {"; C55, v38", ""});
    for (int k = 0; k < 8; ++k)
        expected.push_back(listing::patchLine(0x100 + 4 * static_cast<std::uint32_t>(k), ": 4A 3A"));
    expected.push_back("001000: 0D0848C12D06 0D0848C10D06");
    EXPECT_EQ(lines.lines(), expected);

    // 2097152 - 58 = 2097094 positions. Rounded up to tens of thousands that is 210 scan
    // dispatches, so 212 with the two from the load.
    const int positions = 2 * 1048576 - 58;
    // The gauge starts at 0 before loading, gets its maximum only after the first dispatch, and
    // ends filled at the image size.
    EXPECT_EQ(dispatches, 2 + (positions + 9999) / 10000);
    ASSERT_GE(gauge.events.size(), 4u);
    EXPECT_EQ(gauge.events[0], "progress 0");
    EXPECT_EQ(gauge.events[1], "dispatch 1");
    EXPECT_EQ(gauge.events[2], "max 2097152");
    EXPECT_EQ(gauge.events.back(), "progress 2097152");
}

TEST(OpenCommand, OutcomesOfShortAndUnsignedImages)
{
    const struct {
        const char* name;
        std::size_t size;
        Finding outcome;
        std::vector<std::string> tail;
        const char* lastGaugeEvent;
    } cases[] = {
        {"empty",
         0,
         Finding::UnusableImage,
         {";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File."},
         "max 0"},
        {"too short",
         524166,
         Finding::UnusableImage,
         {";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File."},
         "max 524166"},
        {"unsigned",
         8 * kMiB + 524167,
         Finding::NotIdentified,
         {"; WARNING: Unknown/Unsupported Modell", ""},
         "progress 8912775"},
    };
    // Unusable images are never scanned, so their gauge ends at the max call. The unsigned image
    // is still scanned to the end, and its gauge is filled.
    for (const auto& c : cases) {
        const Bytes image(c.size, 0x00);
        StringLineList lines;
        RecordingGauge gauge;
        EXPECT_EQ(runOpenCommand(loaderOf(image), lines, gauge, nullptr), c.outcome) << c.name;
        std::vector<std::string> expected = headerLines();
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(lines.lines(), expected) << c.name;
        EXPECT_EQ(gauge.events.back(), c.lastGaugeEvent) << c.name;
    }
}

TEST(OpenCommand, LoadFailureLeavesTheLoadingNotice)
{
    StringLineList lines;
    RecordingGauge gauge;
    // The loader throws before any image exists. The error has to reach the caller unchanged.
    const auto failingLoad = []() -> FullflashImage { throw PlatformError("cannot open"); };
    EXPECT_THROW(runOpenCommand(failingLoad, lines, gauge, nullptr), PlatformError);
    std::vector<std::string> expected = headerLines();
    // The listing keeps the header and the loading notice, and the gauge stops at its first call,
    // so the failure is visible where it happened.
    expected.insert(expected.end(), {"", "", "", "please wait while Fubu is loaded. This may take some time..."});
    EXPECT_EQ(lines.lines(), expected);
    EXPECT_EQ(gauge.events, std::vector<std::string>{"progress 0"});
}

// ---- the plain line list

TEST(StringLineList, KeepsTheLineListContract)
{
    // Adapts StringLineList to the shared contract. lineListFailures builds a fresh subject for
    // each check it runs and returns the failures it finds, so an empty list means that every
    // check passed.
    class Subject final : public LineListSubject {
    public:
        LineList& lines() override { return m_lines; }
        std::string text() override { return m_lines.text(); }

    private:
        StringLineList m_lines;
    };
    EXPECT_EQ(lineListFailures([] { return std::unique_ptr<LineListSubject>(new Subject); }),
              std::vector<std::string>{});
}
