#include "PortIntoCommand.h"

#include "FileReplacer.h"
#include "ImageFile.h"
#include "OptionReader.h"
#include "PatchPort.h"
#include "PlatformError.h"
#include "PortMany.h"
#include "Survey.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

struct PortIntoArguments {
    fs::path into;
    std::vector<fs::path> patches;
    fs::path image;
    std::vector<fs::path> froms;
    bool tsv = false;
    std::optional<fs::path> report;
};

PortIntoArguments parsePortIntoArguments(const std::vector<std::string>& words)
{
    PortIntoArguments result;
    bool haveInto = false;
    const auto once = [](bool& given, const char* option) {
        if (given)
            endWithUsageError(std::string(option) + " is given twice");
        given = true;
    };
    bool haveReport = false;
    std::vector<fs::path> operands;
    const std::vector<Option> options = {
        {"--into", "a folder name",
         [&](const std::string& value) {
             once(haveInto, "--into");
             result.into = pathFromText(value);
         }},
        {"--from", kFileName, [&](const std::string& value) { result.froms.push_back(pathFromText(value)); }},
        {"--tsv", {}, [&](const std::string&) { result.tsv = true; }},
        {"--report", kFileName,
         [&](const std::string& value) {
             once(haveReport, "--report");
             result.report = pathFromText(value);
         }},
    };
    readOptions(words, 1, options, "port --into",
                [&](const std::string& word) { operands.push_back(pathFromText(word)); });
    if (operands.size() < 2)
        endWithUsageError("port --into takes at least one PATCH and the IMAGE");
    result.image = operands.back();
    operands.pop_back();
    result.patches = std::move(operands);
    return result;
}

// What the table shows of a patch once it is written.
struct Row {
    flows::ManyPortVerdict verdict;
    std::string records;
    fs::path path;
    std::string detail;
    std::string firmware; // the header's
    std::string title;    // the header's, or for the TSV, the file's name
    std::string shownTitle;
    std::string fromLine; // "from FROM", "without FROM: ...", or empty where the porter did not run
    std::string from;
    std::string written;
};

Row rowOf(const flows::ManyPortEntry& entry, const std::optional<fs::path>& written)
{
    Row row;
    row.verdict = entry.verdict;
    row.records =
        entry.verdict == flows::ManyPortVerdict::Refused || entry.verdict == flows::ManyPortVerdict::Unreadable
            ? "-"
            : std::to_string(entry.records);
    row.path = entry.path;
    row.detail = entry.detail;
    if (entry.header.firmware)
        row.firmware = vkp::firmwareTag(*entry.header.firmware);
    row.title = vkp::displayTitle(entry.header, entry.path);
    row.shownTitle = std::string(entry.header.title());
    if (entry.throughPorter) {
        if (entry.from) {
            row.from = pathText(*entry.from);
            row.fromLine = "from " + row.from;
        } else {
            row.fromLine = entry.withoutFrom.empty() ? "without FROM" : "without FROM: " + entry.withoutFrom;
        }
    }
    if (written)
        row.written = pathText(*written);
    return row;
}

void writeTable(const std::vector<Row>& rows, ByteSink& out)
{
    constexpr std::string_view kVerdictHeading = "verdict";
    constexpr std::string_view kRecordsHeading = "records";
    std::size_t verdictWidth = kVerdictHeading.size();
    std::size_t recordsWidth = kRecordsHeading.size();
    std::array<std::size_t, flows::kManyPortVerdictCount> counts{};
    for (const Row& row : rows) {
        verdictWidth = std::max(verdictWidth, flows::manyPortVerdictName(row.verdict).size());
        recordsWidth = std::max(recordsWidth, row.records.size());
        ++counts[static_cast<std::size_t>(row.verdict)];
    }
    std::string text;
    const auto pad = [&](std::string_view field, std::size_t width, bool right) {
        if (right)
            text.append(width - field.size(), ' ');
        text += field;
        if (!right)
            text.append(width - field.size(), ' ');
    };
    pad(kVerdictHeading, verdictWidth, false);
    text += "  ";
    pad(kRecordsHeading, recordsWidth, true);
    text += "  patch\n";
    const std::string indent(verdictWidth + 2 + recordsWidth + 2, ' ');
    const auto below = [&](const std::string& line) {
        if (line.empty())
            return;
        text += indent;
        vkp::appendTableText(text, line);
        text += '\n';
    };
    for (const Row& row : rows) {
        pad(flows::manyPortVerdictName(row.verdict), verdictWidth, false);
        text += "  ";
        pad(row.records, recordsWidth, true);
        text += "  ";
        vkp::appendTableText(text, pathText(row.path));
        text += '\n';
        below(row.shownTitle);
        below(row.fromLine);
        below(row.detail);
    }
    text += "\npatches: " + std::to_string(rows.size());
    for (std::size_t v = 0; v < flows::kManyPortVerdictCount; ++v)
        text += ", " + std::string(flows::manyPortVerdictName(static_cast<flows::ManyPortVerdict>(v))) + ": " +
                std::to_string(counts[v]);
    text += '\n';
    out.write(text);
}

void writeTsv(const std::vector<Row>& rows, ByteSink& out)
{
    std::string text;
    for (const Row& row : rows) {
        text += flows::manyPortVerdictName(row.verdict);
        text += '\t';
        text += row.records;
        for (const std::string& field :
             {pathText(row.path), row.detail, row.firmware, row.title, row.from, row.written}) {
            text += '\t';
            vkp::appendTsvText(text, field);
        }
        text += '\n';
    }
    out.write(text);
}

// The report of one patch: a line with its path and what came of it, its warnings, then the porter's report or
// the reason.
void appendReport(std::string& report, const flows::ManyPortEntry& entry, const Row& row)
{
    report += pathText(entry.path) + ": " + std::string(flows::manyPortVerdictName(entry.verdict));
    if (!row.fromLine.empty())
        report += ", " + row.fromLine;
    if (!row.written.empty())
        report += ", written to " + row.written;
    report += '\n';
    for (const std::string& warning : entry.warnings)
        report += warning + '\n';
    if (!entry.report.empty())
        report += entry.report;
    else if (!entry.detail.empty())
        report += entry.detail + '\n';
    else if (entry.verdict == flows::ManyPortVerdict::Applied)
        report += "the patch is applied in IMAGE already\n";
    report += '\n';
}

int exitStatusOf(const std::vector<Row>& rows)
{
    const auto any = [&](std::initializer_list<flows::ManyPortVerdict> verdicts) {
        return std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
            return std::find(verdicts.begin(), verdicts.end(), row.verdict) != verdicts.end();
        });
    };
    if (any({flows::ManyPortVerdict::Unreadable, flows::ManyPortVerdict::Refused}))
        return kExitFailed;
    if (any({flows::ManyPortVerdict::NotPorted}))
        return kExitConflict;
    return kExitSuccess;
}

} // namespace

bool asksPortInto(const std::vector<std::string>& words)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--")
            return false;
        if (words[i] == "--into")
            return true;
        if (words[i] == "-o" || words[i] == "--from" || words[i] == "--report")
            ++i; // its value may be any name
    }
    return false;
}

int runPortIntoCommand(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const PortIntoArguments arguments = parsePortIntoArguments(words);
    std::error_code error;
    if (fs::exists(arguments.into, error) && !fs::is_directory(arguments.into, error))
        throw CommandEnd{kExitFailed, messages::withPath(messages::kCannotCreate, arguments.into)};
    const std::vector<flows::PortTarget> targets = flows::findPortTargets(arguments.patches, arguments.into);
    std::vector<fs::path> otherInputs = {arguments.image};
    otherInputs.insert(otherInputs.end(), arguments.froms.begin(), arguments.froms.end());
    // Nothing that is read may be replaced: refused before anything is read or written.
    if (const std::string conflict = flows::portOutputConflict(targets, arguments.into, otherInputs, arguments.report);
        !conflict.empty())
        endWithUsageError(conflict);

    const FullflashImage image = os::readImageFile(arguments.image);
    if (static_cast<std::size_t>(image.size()) > vkp::kLargestImage)
        throw CommandEnd{kExitFailed,
                         pathText(arguments.image) + " is larger than 16 MiB: no fullflash is; not ported"};
    std::vector<Row> rows;
    std::string report;
    std::size_t written = 0;
    flows::portMany(
        targets, image, arguments.image, arguments.froms,
        [&](flows::ManyPortEntry& entry) {
            std::optional<fs::path> target;
            if (entry.verdict == flows::ManyPortVerdict::Fits || entry.verdict == flows::ManyPortVerdict::Ported) {
                try {
                    target = flows::writePortedEntry(entry, arguments.into);
                } catch (const PlatformError& failure) {
                    throw CommandEnd{kExitFailed, std::string(failure.what()) + ": " + pathText(entry.path) +
                                                      " not written; port --into stopped with " +
                                                      std::to_string(written) + " patches written to " +
                                                      pathText(arguments.into) + ", the rest not"};
                }
                ++written;
            }
            rows.push_back(rowOf(entry, target));
            if (arguments.report)
                appendReport(report, entry, rows.back());
            return true;
        },
        [&](const std::string& note) { messages.tell(note); });
    if (arguments.report)
        os::replaceFile(*arguments.report, report);
    if (arguments.tsv)
        writeTsv(rows, out);
    else
        writeTable(rows, out);
    return exitStatusOf(rows);
}

} // namespace dravik::cli
