#pragma once

#include <string>
#include <vector>

namespace dravik {

inline constexpr int kStartupLineCount = 25;

// The memo's text at start-up: the maker's branding, with the build-time web addresses; Windows-1252 lines.
std::vector<std::string> startupText();

} // namespace dravik
