#pragma once

// What dravik-patch says about itself: the overview that --help shows (the listing's own usage, the commands one
// line each, the listing's exit statuses), and each command's usage (its synopsis, what it does, each option in a
// line, its exit statuses), shown by "dravik-patch COMMAND --help" and "dravik-patch help COMMAND".

#include <string>
#include <string_view>

namespace dravik::cli {

// "dravik-patch --help", "dravik-patch help".
std::string overviewText();

// The usage of the command named, or nothing (an empty text) when there is no such command.
std::string commandUsageText(std::string_view command);

// What a command's option reader throws where it reads --help: the command's usage is shown on standard output and
// the run ends with status 0, whatever else the command line holds.
struct HelpAsked {
    std::string command;
};

} // namespace dravik::cli
