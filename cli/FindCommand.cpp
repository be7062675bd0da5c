/*
 * Runs the find subcommand: reads IMAGE, its PATTERNs, --limit and --cpu from the command line,
 * hands them to findInImage and turns the run it gets back into the listing and messages. Wrong
 * patterns are told one message each and end the run with status 1, and an image too large for
 * --cpu ends it too. Otherwise each pattern's matches are written in the order the patterns were
 * given, through one buffer flushed in pieces. Each pattern's lines are followed by its notes on
 * matches cut by the limit, taken outside the image by its corrector, or missing, and the exit
 * status tells whether every pattern matched.
 */
#include "FindCommand.h"

#include "FindFlow.h"
#include "HexText.h"
#include "OptionReader.h"
#include "PlatformError.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <variant>

namespace dravik::cli {

namespace {

// Matches listed per pattern when --limit is not given.
constexpr std::size_t kDefaultLimit = 100;
// Output is handed to the stream in pieces of about this size: --limit 0 may list millions of matches.
constexpr std::size_t kOutputPiece = 64 * 1024;

// The find command line as read: image is the first operand, patterns every later one, in the
// order given.
struct FindArguments {
    std::filesystem::path image;
    std::vector<std::string> patterns;
    std::size_t limit = kDefaultLimit;
    bool cpu = false;
};

// Reads the whole text as a decimal count with from_chars: a sign, a blank, trailing letters or a
// value past size_t's range end the run as a usage error. For example "12x" stops at 'x', so at is
// not end and it is refused; "-1" fails at once, as from_chars takes no minus sign for an unsigned
// type.
std::size_t limitFrom(const std::string& text)
{
    std::size_t limit = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, limit);
    if (text.empty() || error != std::errc() || at != end)
        endWithUsageError("--limit takes a number of matches (0 for all), not '" + text + "'");
    return limit;
}

// The first operand is the image and every later one a pattern; with no pattern (an image alone,
// or no operand at all) the run ends as a usage error. A word after "--" is an operand too, so a
// pattern starting with '-' can be given there.
FindArguments parseFindArguments(const std::vector<std::string>& words)
{
    FindArguments arguments;
    bool haveImage = false;
    const std::vector<Option> options = {
        {"--cpu", {}, [&](const std::string&) { arguments.cpu = true; }},
        // An empty word is no number either: limitFrom says so.
        {.word = "--limit",
         .needs = "a number of matches",
         .take = [&](const std::string& value) { arguments.limit = limitFrom(value); },
         .emptyIsMissing = false},
    };
    // Passing "find" as the command makes --help throw HelpAsked and names find in an unknown
    // option's message.
    readOptions(words, 1, options, "find", [&](const std::string& word) {
        if (!haveImage) {
            arguments.image = pathFromText(word);
            haveImage = true;
        } else {
            arguments.patterns.push_back(word);
        }
    });
    if (arguments.patterns.empty())
        endWithUsageError("find takes an IMAGE and at least one PATTERN");
    return arguments;
}

// Text from the command line with its control characters escaped (\n, \r, \t, \xHH): a line end or a
// terminal's control sequence in a pattern cannot break the line that names it.
std::string escapedControls(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            vkp::appendHexByte(escaped, byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The pattern as the listing repeats it: a tab in it would end its column, so it stands as a blank; the other
// control characters escaped.
std::string shownPattern(std::string text)
{
    // Tabs become blanks before escaping, so escapedControls never sees one here and the pattern
    // stays a single column.
    for (char& c : text) {
        if (c == '\t')
            c = ' ';
    }
    return escapedControls(text);
}

// Signed hexadecimal with upper-case digits and no leading zeros: -0x1a0 gives "-1A0", 0 gives
// "+0". Seventeen characters hold the sixteen hex digits of any 64-bit amount.
std::string correctorText(std::int64_t corrector)
{
    std::string text = corrector < 0 ? "-" : "+";
    const std::uint64_t amount = corrector < 0 ? static_cast<std::uint64_t>(-corrector) : corrector;
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, amount, 16).ptr;
    for (char* c = digits; c != end; ++c)
        text += static_cast<char>(*c >= 'a' ? *c - 'a' + 'A' : *c);
    return text;
}

} // namespace

int runFindCommand(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const FindArguments arguments = parseFindArguments(words);
    const flows::FindRun run =
        flows::findInImage({arguments.image, arguments.patterns, arguments.limit, arguments.cpu});
    switch (run.verdict) {
    case flows::FindVerdict::PatternsWrong:
        // Patterns are numbered from 1 in messages, and the column is named only when the error
        // gives one above 0: pattern index 2 with column 5 is told "pattern 3, column 5: ...".
        for (const flows::WrongPattern& wrong : run.wrongPatterns)
            messages.tell("pattern " + std::to_string(wrong.pattern + 1) +
                          (wrong.error.column > 0 ? ", column " + std::to_string(wrong.error.column) : "") + ": " +
                          escapedControls(wrong.error.message));
        return kExitFailed;
    // Thrown rather than returned, so the message ends the run with status 1.
    case flows::FindVerdict::ImageOutsideCpuSpace:
        throw CommandEnd{kExitFailed, "--cpu: the image " + pathText(arguments.image) +
                                          " is larger than 16 MiB and has no place in the C166 address space"};
    case flows::FindVerdict::Searched:
        break;
    }
    const std::vector<vkp::PatternMatches>& found = run.matches;

    // One buffer for all patterns: it is handed to out once it reaches kOutputPiece and after each
    // pattern, so a pattern's lines reach out before its messages are told.
    std::string text;
    for (std::size_t p = 0; p < found.size(); ++p) {
        const vkp::PatternMatches& matches = found[p];
        const std::string shown = shownPattern(arguments.patterns[p]);
        for (const std::uint32_t address : matches.addresses) {
            appendAddress(text, address);
            text += '\t';
            text += shown;
            if (arguments.cpu) {
                text += '\t';
                // The CPU address is the run's cpuBase plus the image address, cut to 32 bits.
                appendAddress(text, static_cast<std::uint32_t>(run.cpuBase + address));
            }
            text += '\n';
            if (text.size() >= kOutputPiece) {
                out.write(text);
                text.clear();
            }
        }
        out.write(text);
        text.clear();
        const std::string which = "pattern " + std::to_string(p + 1);
        const std::string corrector = correctorText(run.patterns[p].corrector);
        // Matches that the corrector moves outside the image are counted, not listed;
        // firstOutsideStart is where the first of them starts.
        if (matches.outside > 0)
            messages.tell(
                which + ": " + std::to_string(matches.outside) +
                (matches.outside == 1 ? " match is not listed: the corrector " + corrector + " takes it"
                                      : " matches are not listed: the corrector " + corrector + " takes them") +
                " outside the image (the first match starts at " + formatAddress(matches.firstOutsideStart) + ")");
        // cut means more matches were found than the limit lets be listed; --limit 1 gets the
        // singular wording.
        if (matches.cut)
            messages.tell(which + ": " +
                          (arguments.limit == 1
                               ? std::string("the first match is listed")
                               : "the first " + std::to_string(arguments.limit) + " matches are listed") +
                          ", there are more (--limit 0 lists all)");
        // Told whenever no address is listed, even when the pattern's only matches were taken
        // outside the image.
        if (matches.addresses.empty())
            messages.tell(which + " matched nothing: " + shown);
    }
    // kExitConflict when some pattern matched nothing, the status 4 of the header.
    return run.everyPatternMatched ? kExitSuccess : kExitConflict;
}

} // namespace dravik::cli
