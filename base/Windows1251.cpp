#include "Windows1251.h"

#include "UnicodeText.h"

#include <array>
#include <cstddef>

namespace dravik {

namespace {

// The characters of bytes 0x80-0xBF; 0x98 is unassigned and keeps its own value.
constexpr std::array<char16_t, 64> kHighHalf = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 0x80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F', // 0x88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 0x90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F', // 0x98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7', // 0xA0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407', // 0xA8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7', // 0xB0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457', // 0xB8
};
// 0xC0-0xFF are U+0410-U+044F in order: the 64 letters of the Russian alphabet.
constexpr char16_t kFirstLetter = u'\u0410';
constexpr std::size_t kLetterBytes = 0x40;

// The byte of a character, or '?' when the code page has none.
char byteOf(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    if (c >= kFirstLetter && c < kFirstLetter + kLetterBytes)
        return static_cast<char>(0xC0 + (c - kFirstLetter));
    for (std::size_t i = 0; i < kHighHalf.size(); ++i)
        if (kHighHalf[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

char16_t windows1251Character(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return static_cast<char16_t>(kFirstLetter + (byte - 0xC0));
    return kHighHalf[byte - 0x80];
}

std::string utf8FromWindows1251(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes)
        appendUtf8(out, windows1251Character(static_cast<unsigned char>(byte)));
    return out;
}

std::string windows1251FromUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = readUtf8Sequence(text, at);
        // One '?' for each byte of an ill-formed piece, not one for the piece.
        out += sequence.wellFormed ? byteOf(sequence.character) : '?';
        at += sequence.wellFormed ? sequence.length : 1;
    }
    return out;
}

} // namespace dravik
