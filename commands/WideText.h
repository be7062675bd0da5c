#pragma once

#include <string>
#include <string_view>

namespace dravik {

// The commands' UTF-8 texts (captions, messages, paths, web addresses) for the Windows API's wide functions, for
// the Win32 view, which reaches the operating system only through the commands. Ill-formed UTF-8 becomes U+FFFD.
// Built for Windows only.
std::wstring wideFromUtf8(std::string_view utf8);

} // namespace dravik
