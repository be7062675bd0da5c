#pragma once

// Windows-1251, the Cyrillic code page of the patch collection's texts, to and from UTF-8. Done by the program itself,
// so that titles read alike whatever code page the system runs.

#include <string>
#include <string_view>

namespace dravik {

// The character of one byte: 0x00-0x7F are ASCII, 0xC0-0xFF the 64 letters of the Russian alphabet in order; 0x98,
// which the code page leaves unassigned, is U+0098.
char16_t windows1251Character(unsigned char byte);

// The UTF-8 of Windows-1251 bytes, one character for every byte.
std::string utf8FromWindows1251(std::string_view bytes);

// The Windows-1251 bytes of UTF-8 text. A character the code page lacks becomes '?', one '?' per character; so
// does each byte of the text that is not part of a valid UTF-8 sequence.
std::string windows1251FromUtf8(std::string_view text);

} // namespace dravik
