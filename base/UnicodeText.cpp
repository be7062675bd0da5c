#include "UnicodeText.h"

namespace dravik {

namespace {

// The first code point above the Basic Multilingual Plane.
constexpr char32_t kFirstSupplementary = 0x10000;

unsigned char byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// Both directions write into a buffer sized for the longest result and trim it at the end, with a short way for
// ASCII, which most of the program's texts are.
template <typename Unit>
std::basic_string<Unit> utf16Of(std::string_view utf8)
{
    std::basic_string<Unit> out(utf8.size(), Unit{}); // never more code units than bytes
    Unit* next = out.data();
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned char byte = byteAt(utf8, at);
        if (byte < 0x80) {
            *next++ = static_cast<Unit>(byte);
            ++at;
            continue;
        }
        const Utf8Sequence sequence = readUtf8Sequence(utf8, at);
        char16_t units[2];
        const std::size_t count = writeUtf16(sequence.wellFormed ? sequence.character : kReplacementCharacter, units);
        for (std::size_t i = 0; i < count; ++i)
            *next++ = static_cast<Unit>(units[i]);
        at += sequence.length;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

template <typename Unit>
std::string utf8Of(std::basic_string_view<Unit> utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t at = 0; at < utf16.size(); ++at) {
        const auto unit = static_cast<char32_t>(static_cast<char16_t>(utf16[at]));
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (isHighSurrogate(unit) && at + 1 < utf16.size() &&
                   isLowSurrogate(static_cast<char16_t>(utf16[at + 1]))) {
            const auto low = static_cast<char32_t>(static_cast<char16_t>(utf16[++at]));
            appendUtf8(out, kFirstSupplementary + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            appendUtf8(out, isHighSurrogate(unit) || isLowSurrogate(unit) ? kReplacementCharacter : unit);
        }
    }
    return out;
}

} // namespace

Utf8Sequence readUtf8Sequence(std::string_view text, std::size_t at)
{
    const unsigned char lead = byteAt(text, at);
    if (lead < 0x80)
        return {1, lead, true};
    // The length a lead byte announces, and the range its first continuation byte must lie in: the narrower ranges
    // after E0, ED, F0 and F4 shut out the overlong forms, the surrogates and what lies above U+10FFFF.
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char least = 0x80;
    unsigned char most = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = lead == 0xE0 ? 0xA0 : least;
        most = lead == 0xED ? 0x9F : most;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = lead == 0xF0 ? 0x90 : least;
        most = lead == 0xF4 ? 0x8F : most;
    } else {
        return {1, 0, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return {i, 0, false};
        const unsigned char next = byteAt(text, at + i);
        if (next < least || next > most)
            return {i, 0, false};
        c = c << 6 | (next & 0x3F);
        least = 0x80;
        most = 0xBF;
    }
    return {length, c, true};
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = readUtf8Sequence(text, at);
        if (!sequence.wellFormed)
            return false;
        at += sequence.length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < kFirstSupplementary) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t writeUtf16(char32_t c, char16_t* out)
{
    if (c < kFirstSupplementary) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= kFirstSupplementary;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

std::u16string utf16FromUtf8(std::string_view utf8) { return utf16Of<char16_t>(utf8); }
std::string utf8FromUtf16(std::u16string_view utf16) { return utf8Of(utf16); }

#if WCHAR_MAX == 0xFFFF
std::wstring wideFromUtf8(std::string_view utf8) { return utf16Of<wchar_t>(utf8); }
std::string utf8FromWide(std::wstring_view wide) { return utf8Of(wide); }
#endif

} // namespace dravik
