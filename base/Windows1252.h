#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

// Conversion between the listing's 8-bit Windows-1252 text and UTF-16, done by the program itself so that the
// listing's bytes survive whatever code page the system runs with.
//
// Every byte maps to exactly one UTF-16 code unit: 0x00-0x7F and 0xA0-0xFF to the same code point, 0x80-0x9F to the
// characters Windows-1252 puts there (0x80 the euro sign, 0x9F Y with diaeresis, ...). The five bytes Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, so any byte string
// survives decoding followed by encoding unchanged.
//
// Both directions run in one pass over the input, for listings of tens of megabytes.

// The character of one byte.
char16_t windows1252Character(unsigned char byte);
// The byte of a character, when Windows-1252 has one for it.
bool windows1252Byte(char16_t c, char& byte);

std::u16string fromWindows1252(std::string_view bytes);

// Appends the decoded bytes to out.
void appendWindows1252(std::u16string& out, std::string_view bytes);

// The inverse of fromWindows1252. A character Windows-1252 cannot represent becomes '?', one '?' per character: a
// surrogate pair (a character outside the Basic Multilingual Plane) gives one '?', and so does a lone surrogate.
std::string toWindows1252(std::u16string_view text);

} // namespace dravik
