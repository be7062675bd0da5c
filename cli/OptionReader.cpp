/*
 * Reads a subcommand's words from left to right against its option table: a table word is its
 * option, "--help" throws HelpAsked, any other word starting with '-' ends the run, and every
 * other word goes to operand.
 */
#include "OptionReader.h"

#include "Cli.h"
#include "CommandHelp.h"

namespace dravik::cli {

bool readOptions(const std::vector<std::string>& words, std::size_t first, const std::vector<Option>& options,
                 std::string_view command, const std::function<void(const std::string& word)>& operand)
{
    bool optionsDone = false;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsDone) {
            operand(word);
            continue;
        }
        if (word == "--") {
            optionsDone = true;
            continue;
        }
        const Option* option = nullptr;
        // The scan does not stop at a match, so where two rows share a word the last one is taken.
        for (const Option& row : options) {
            if (word == row.word)
                option = &row;
        }
        // A table row for --help is found first and takes precedence; with an empty command,
        // --help falls through as an unknown option.
        if (option == nullptr && word == "--help" && !command.empty())
            throw HelpAsked{std::string(command)};
        if (option == nullptr) {
            // A lone "-" is one character long, so it is handed on as an operand.
            if (word.size() > 1 && word[0] == '-')
                endWithUsageError("unknown option " + word +
                                  (command.empty() ? std::string() : " for " + std::string(command)));
            operand(word);
            continue;
        }
        if (option->needs.empty()) {
            option->take({});
        } else {
            // An option that takes a value consumes the next word whatever it looks like: "-o
            // --force" takes "--force" as the file name, and i steps over it.
            if (i + 1 >= words.size() || (option->emptyIsMissing && words[i + 1].empty()))
                endWithUsageError("option " + word + " needs " + std::string(option->needs));
            option->take(words[++i]);
        }
        if (option->answersAtOnce)
            return false;
    }
    return true;
}

} // namespace dravik::cli
