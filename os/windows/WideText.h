#pragma once

#include <string>
#include <string_view>

namespace dravik::os {

// UTF-8 <-> UTF-16 for the Windows API's wide functions. Ill-formed input (a broken UTF-8 sequence, a lone
// surrogate) becomes U+FFFD in either direction. Throws std::bad_alloc when memory runs out.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

} // namespace dravik::os
