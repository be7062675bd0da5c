#pragma once

#include <array>
#include <string_view>

namespace dravik {

inline constexpr int kHelpLineCount = 42;

// The help and about text, German then English, as Windows-1252 lines.
extern const std::array<std::string_view, kHelpLineCount> kHelpText;

} // namespace dravik
