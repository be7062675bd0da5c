#include "Windows1252.h"

#include "UnicodeText.h"

#include <array>
#include <cstddef>

namespace dravik {

namespace {

constexpr char kUnrepresentable = '?';

// The characters of bytes 0x80-0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> kHighControlRange = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 0x80-0x87
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F', // 0x88-0x8F
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 0x90-0x97
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178', // 0x98-0x9F
};

constexpr std::array<char16_t, 256> makeByteToUnicode()
{
    std::array<char16_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = static_cast<char16_t>(byte);
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i)
        table[0x80 + i] = kHighControlRange[i];
    return table;
}

constexpr std::array<char16_t, 256> kByteToUnicode = makeByteToUnicode();

// The inverse of kHighControlRange for the code units above U+00FF, one 256-entry page per high byte that holds any
// of them (0x01, 0x02, 0x20, 0x21); 0 marks a code unit without a byte (no byte 0x80-0x9F is 0).
using ReversePage = std::array<unsigned char, 256>;

constexpr ReversePage makeReversePage(unsigned highByte)
{
    ReversePage page{};
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
        if (static_cast<unsigned>(kHighControlRange[i] >> 8) == highByte)
            page[kHighControlRange[i] & 0xFF] = static_cast<unsigned char>(0x80 + i);
    }
    return page;
}

constexpr ReversePage kReversePage01 = makeReversePage(0x01);
constexpr ReversePage kReversePage02 = makeReversePage(0x02);
constexpr ReversePage kReversePage20 = makeReversePage(0x20);
constexpr ReversePage kReversePage21 = makeReversePage(0x21);

constexpr bool reversePagesCoverTheTable()
{
    for (const char16_t c : kHighControlRange) {
        const unsigned highByte = c >> 8;
        if (highByte != 0x00 && highByte != 0x01 && highByte != 0x02 && highByte != 0x20 && highByte != 0x21)
            return false;
    }
    return true;
}
static_assert(reversePagesCoverTheTable(), "a character of 0x80-0x9F lies outside the reverse pages");

// The byte for a code unit of U+0080 or above, or kUnrepresentable.
char byteForNonAscii(char16_t c)
{
    // U+0080-U+00FF: the Latin-1 half and the five undefined bytes map to themselves, the rest of 0x80-0x9F not.
    if (c <= 0xFF)
        return kByteToUnicode[c] == c ? static_cast<char>(c) : kUnrepresentable;
    const ReversePage* page = nullptr;
    switch (c >> 8) {
    case 0x01:
        page = &kReversePage01;
        break;
    case 0x02:
        page = &kReversePage02;
        break;
    case 0x20:
        page = &kReversePage20;
        break;
    case 0x21:
        page = &kReversePage21;
        break;
    default:
        return kUnrepresentable;
    }
    const unsigned char byte = (*page)[c & 0xFF];
    return byte != 0 ? static_cast<char>(byte) : kUnrepresentable;
}

// Writes one code unit per byte to out, which has room for bytes.size() units.
void decodeWindows1252(std::string_view bytes, char16_t* out)
{
    for (const char byte : bytes)
        *out++ = kByteToUnicode[static_cast<unsigned char>(byte)];
}

} // namespace

char16_t windows1252Character(unsigned char byte) { return kByteToUnicode[byte]; }

bool windows1252Byte(char16_t c, char& byte)
{
    if (c < 0x80) {
        byte = static_cast<char>(c);
        return true;
    }
    byte = byteForNonAscii(c);
    return byte != kUnrepresentable;
}

std::u16string fromWindows1252(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    decodeWindows1252(bytes, text.data());
    return text;
}

void appendWindows1252(std::u16string& out, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    decodeWindows1252(bytes, out.data() + start);
}

std::string toWindows1252(std::u16string_view text)
{
    // One byte per code unit at most; a surrogate pair shrinks to one byte, so the string is trimmed at the end.
    std::string bytes(text.size(), '\0');
    char* out = bytes.data();
    const char16_t* in = text.data();
    const char16_t* const end = in + text.size();
    while (in != end) {
        const char16_t c = *in++;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (isHighSurrogate(c) && in != end && isLowSurrogate(*in))
            ++in;
        *out++ = byteForNonAscii(c);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace dravik
