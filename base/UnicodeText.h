#pragma once

// UTF-8 and UTF-16, done by the program itself so that every system reads and writes them alike: the one place that
// knows how a character is spelt in either form.

#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>

namespace dravik {

// What stands for an ill-formed piece of text when it is converted between the two forms.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The two halves of a surrogate pair: a UTF-16 code unit in U+D800-U+DBFF comes first, one in U+DC00-U+DFFF second.
// Neither range holds a character of its own, so a code point in either is no character at all.
constexpr bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One step through UTF-8 text: the sequence that starts at a byte.
struct Utf8Sequence {
    std::size_t length = 0; // at least 1: the bytes of the character, or of the longest start of one (see below)
    char32_t character = 0; // the character, when wellFormed
    bool wellFormed = false;
};

// The sequence at text[at] (at < text.size()). A well-formed sequence has no overlong form, no surrogate and nothing
// above U+10FFFF. When the bytes there are not one, length counts the bytes that could still have begun one (the
// lead byte and the continuation bytes that fit it; a byte that cannot lead counts alone), so that each ill-formed
// piece is replaced by one U+FFFD.
Utf8Sequence readUtf8Sequence(std::string_view text, std::size_t at);

// Every byte belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// Appends the UTF-8 of a character (not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// Writes the UTF-16 of a character (not a surrogate, at most U+10FFFF) to out, which has room for two code units;
// returns how many it wrote: one in the Basic Multilingual Plane, a surrogate pair above it.
std::size_t writeUtf16(char32_t c, char16_t* out);

// UTF-8 to UTF-16 and back. Each ill-formed piece of UTF-8 (see readUtf8Sequence) and each surrogate without its
// other half becomes U+FFFD; everything else, NUL included, converts exactly, so well-formed text survives the
// round trip unchanged.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);

#if WCHAR_MAX == 0xFFFF
// The same for the Windows API's wide strings, where wchar_t is a UTF-16 code unit.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
#endif

} // namespace dravik
