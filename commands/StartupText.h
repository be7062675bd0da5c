#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

inline constexpr int kStartupLineCount = 25;

// The memo's text at start-up: the maker's branding, with the build-time web addresses; Windows-1252 lines.
std::vector<std::string> startupText();

// Which of the window's command-line arguments (those after the program's name) names the image to open: the
// first, taken as a file name whatever it looks like ("-reverse" is an image of that name, not an option of the
// window system), or the one after a leading "--". None when there is none.
template <typename Text>
std::optional<std::size_t> imageArgument(const std::vector<Text>& arguments)
{
    const bool dashes =
        !arguments.empty() && arguments[0].size() == 2 && arguments[0][0] == '-' && arguments[0][1] == '-';
    const std::size_t at = dashes ? 1 : 0;
    if (at >= arguments.size())
        return std::nullopt;
    return at;
}

} // namespace dravik
