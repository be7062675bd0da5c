#include "WideText.h"

#include "windows/WideText.h"

namespace dravik {

std::wstring wideFromUtf8(std::string_view utf8) { return os::wideFromUtf8(utf8); }

} // namespace dravik
