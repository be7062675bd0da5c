#pragma once

// Windows-1251, the Cyrillic code page of the patch collection's texts, to and from UTF-8; and whether a text is
// valid UTF-8 at all. Done by the program itself, so that titles read alike whatever code page the system runs.

#include <string>
#include <string_view>

namespace dravik {

// The UTF-8 of Windows-1251 bytes. Every byte maps to one character; 0x98, which the code page leaves unassigned,
// maps to U+0098.
std::string utf8FromWindows1251(std::string_view bytes);

// The Windows-1251 bytes of UTF-8 text. A character the code page lacks becomes '?', one '?' per character; so
// does each byte of the text that is not part of a valid UTF-8 sequence.
std::string windows1251FromUtf8(std::string_view text);

// Every byte belongs to a well-formed UTF-8 sequence: no overlong form, no surrogate, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace dravik
