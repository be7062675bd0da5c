#pragma once

// The command line of every dravik-patch subcommand (and of the listing) read one way: each declares its options
// as rows of a table and takes its operands one by one.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::cli {

// What a file name option needs, as its message says.
inline constexpr std::string_view kFileName = "a file name";

struct Option {
    std::string_view word; // "-o", "--force"
    // For an option that takes the word after it: what that word is, as a missing one is told ("option -o needs
    // a file name"). Empty for an option that takes none.
    std::string_view needs = {};
    // Called when the option is read, with the word after it (or the empty string, for one that takes none).
    // Called again each time the option is given again.
    std::function<void(const std::string& value)> take = {};
    // An empty word after it counts as missing, as for a file name; otherwise it is handed to take as it stands.
    bool emptyIsMissing = true;
    // The option answers at once (--help): nothing after it is read.
    bool answersAtOnce = false;
};

// Reads words from index first on, in order. "--" ends the options: every word after it is an operand. A word
// of the table is its option. Where command is given, "--help" read as an option throws HelpAsked{command}
// (CommandHelp.h). Any other word of two or more characters that starts with '-' ends the run as a
// usage error, "unknown option WORD", followed by " for COMMAND" where command is given. Every other word ("-"
// alone too) is handed to operand, which may end the run itself. False when an option that answers at once
// stopped the reading.
bool readOptions(const std::vector<std::string>& words, std::size_t first, const std::vector<Option>& options,
                 std::string_view command, const std::function<void(const std::string& word)>& operand);

} // namespace dravik::cli
