#include "PatchCommands.h"

#include "BundleCommand.h"
#include "Cli.h"
#include "CommandHelp.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "FindCommand.h"
#include "ImageFile.h"
#include "OptionReader.h"
#include "PatchFile.h"
#include "PlatformError.h"
#include "PortFlow.h"
#include "PortIntoCommand.h"
#include "SurveyCommand.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpDiff.h"
#include "VkpParser.h"
#include "VkpRevert.h"
#include "VkpShow.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace dravik::cli {

namespace {

struct Arguments {
    std::vector<std::filesystem::path> operands;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> repair;
    std::optional<std::filesystem::path> from;
    bool force = false;
};

// The words after the subcommand's name: its operands, -o, and those of --repair, --from and --force that it
// takes (extra).
Arguments parseArguments(const std::vector<std::string>& words, std::size_t operands,
                         std::initializer_list<std::string_view> extra = {})
{
    Arguments result;
    const Option table[] = {
        {"-o", kFileName, [&](const std::string& value) { result.output = pathFromText(value); }},
        {"--repair", kFileName, [&](const std::string& value) { result.repair = pathFromText(value); }},
        {"--from", kFileName, [&](const std::string& value) { result.from = pathFromText(value); }},
        {"--force", {}, [&](const std::string&) { result.force = true; }},
    };
    std::vector<Option> options;
    for (const Option& option : table) {
        if (option.word == "-o" || std::find(extra.begin(), extra.end(), option.word) != extra.end())
            options.push_back(option);
    }
    readOptions(words, 1, options, words[0],
                [&](const std::string& word) { result.operands.push_back(pathFromText(word)); });
    if (result.operands.size() != operands)
        endWithUsageError(words[0] + " takes " + std::to_string(operands) + (operands == 1 ? " file" : " files"));
    return result;
}

// Whether the output would replace one of the inputs: the backup must never be lost to its own patch.
void refuseOverwriting(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs)
{
    for (const std::filesystem::path& input : inputs) {
        if (os::namesSameTarget(output, input))
            endWithUsageError("the output " + pathText(output) + " is the input " + pathText(input));
    }
}

// Reads and parses the patch into buffer, its warnings told; one that cannot be read or is refused ends the run
// with the reason or its errors.
// Whether a patch without records is taken (show) or refused (every command that judges it for an image).
enum class WithoutRecords { Refused, Taken };

vkp::PatchFile readPatch(const std::filesystem::path& path, std::string& buffer, Messages& messages,
                         WithoutRecords withoutRecords = WithoutRecords::Refused)
{
    const std::string name = pathText(path);
    vkp::PatchFile file = vkp::readPatchFile(path, buffer, name);
    if (!file.readable())
        throw CommandEnd{kExitFailed, file.unreadableInEnglish};
    for (const std::string& warning : vkp::warningLines(file.parsed))
        messages.line(warning);
    if (withoutRecords == WithoutRecords::Taken && file.parsed.ok() && file.parsed.patch.size() == 0)
        return file;
    if (!file.usable()) {
        for (const std::string& line : vkp::refusalLines(file))
            messages.line(line);
        throw CommandEnd{kExitFailed, vkp::refusedText(name)};
    }
    return file;
}

// The same where only the parse is wanted.
vkp::ParseResult readPatch(const std::filesystem::path& path, Messages& messages)
{
    std::string buffer;
    return readPatch(path, buffer, messages).parsed;
}

// check's verdict as the exit status.
int exitStatusOf(vkp::Verdict verdict)
{
    switch (verdict) {
    case vkp::Verdict::Applies:
        return kExitSuccess;
    case vkp::Verdict::Applied:
        return kExitAppliedAlready;
    default:
        return kExitConflict;
    }
}

std::size_t sizeOf(const FullflashImage& image) { return static_cast<std::size_t>(image.size()); }

// A patch without records (an entry-point list, a relocation table) is shown as what it is, nothing, with a
// warning: show reads patches, it does not judge them for an image.
int show(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 1);
    std::string buffer;
    const vkp::PatchFile file = readPatch(arguments.operands[0], buffer, messages, WithoutRecords::Taken);
    if (file.parsed.patch.size() == 0) {
        messages.line(file.parsed.fileName + ": warning: " + vkp::kNoRecordsText);
        return kExitSuccess;
    }
    out.write(vkp::showText(file.parsed.patch));
    return kExitSuccess;
}

int check(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2);
    const vkp::ParseResult parsed = readPatch(arguments.operands[0], messages);
    const FullflashImage image = os::readImageFile(arguments.operands[1]);
    const vkp::CheckReport report = vkp::checkPatch(parsed.patch, image.data(), sizeOf(image));
    out.write(vkp::checkText(parsed.patch, report));
    if (report.conflicts > 0)
        messages.tell("the patch may be made for another firmware: see 'dravik-patch port --help'");
    return exitStatusOf(report.verdict());
}

std::string refusalOf(vkp::Verdict verdict, const char* command)
{
    return std::string(command) + (verdict == vkp::Verdict::Applied
                                       ? " refused: the patch is applied already (--force to write it anyway)"
                                       : " refused: the patch does not fit the image (--force to write it anyway)");
}

int apply(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2, {"--repair", "--force"});
    if (!arguments.output)
        endWithUsageError("apply needs -o OUT");
    refuseOverwriting(*arguments.output, arguments.operands);
    if (arguments.repair) {
        refuseOverwriting(*arguments.repair, arguments.operands);
        // By any route: a name not made yet, a link (dangling too), a hard link, another spelling.
        if (os::namesSameTarget(*arguments.repair, *arguments.output))
            endWithUsageError("--repair and -o name the same file");
    }
    const vkp::ParseResult parsed = readPatch(arguments.operands[0], messages);
    FullflashImage image = os::readImageFile(arguments.operands[1]);
    const vkp::CheckReport report = vkp::checkPatch(parsed.patch, image.data(), sizeOf(image));
    const vkp::Verdict verdict = report.verdict();
    if (verdict != vkp::Verdict::Applies && !arguments.force) {
        out.write(vkp::checkText(parsed.patch, report));
        throw CommandEnd{exitStatusOf(verdict), refusalOf(verdict, "apply")};
    }
    // The undo patch is made from the image before anything is written into it.
    std::optional<os::FileReplacer> repair;
    if (arguments.repair) {
        repair.emplace(*arguments.repair);
        repair->write(vkp::repairText(parsed.patch, image.data(), sizeOf(image),
                                      {pathText(arguments.operands[0]), pathText(arguments.operands[1])}));
    }
    const vkp::ApplyResult applied = vkp::applyPatch(parsed.patch, image.data(), sizeOf(image));
    os::FileReplacer file(*arguments.output);
    file.write(reinterpret_cast<const char*>(image.data()), sizeOf(image));
    // Both files or neither. OUT first: should the undo patch's rename fail after it, the old undo patch (perhaps
    // the only way back for an earlier OUT) is still there, and the new one can be made again from IMAGE.
    os::commitTogether({&file, repair ? &*repair : nullptr});
    messages.tell(
        std::to_string(applied.written) + " records written to " + pathText(*arguments.output) +
        (applied.skipped > 0 ? ", " + std::to_string(applied.skipped) + " past the image's end skipped" : ""));
    return kExitSuccess;
}

int revert(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2, {"--force"});
    if (!arguments.output)
        endWithUsageError("revert needs -o OUT");
    refuseOverwriting(*arguments.output, arguments.operands);
    const vkp::ParseResult parsed = readPatch(arguments.operands[0], messages);
    FullflashImage image = os::readImageFile(arguments.operands[1]);
    const vkp::RevertReport report = vkp::checkRevert(parsed.patch, image.data(), sizeOf(image));
    if (!report.possible()) {
        out.write(vkp::revertText(parsed.patch, report));
        throw CommandEnd{kExitFailed,
                         "revert refused: records without OLD cannot be undone"
                         " (unless under #pragma enable old_equal_ff)"};
    }
    if (!report.fits() && !arguments.force) {
        out.write(vkp::revertText(parsed.patch, report));
        throw CommandEnd{kExitConflict,
                         "revert refused: not every record finds its NEW (--force to revert the ones "
                         "that do)"};
    }
    const vkp::RevertResult reverted = vkp::revertPatch(parsed.patch, image.data(), sizeOf(image));
    os::FileReplacer file(*arguments.output);
    file.write(reinterpret_cast<const char*>(image.data()), sizeOf(image));
    file.commit();
    messages.tell(std::to_string(reverted.reverted) + " records reverted in " + pathText(*arguments.output) +
                  (reverted.skipped > 0 ? ", " + std::to_string(reverted.skipped) + " left as they were" : ""));
    return kExitSuccess;
}

int port(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    if (asksPortInto(words))
        return runPortIntoCommand(words, out, messages);
    const Arguments arguments = parseArguments(words, 2, {"--from"});
    if (!arguments.output)
        endWithUsageError("port needs -o OUT");
    std::vector<std::filesystem::path> inputs = arguments.operands;
    if (arguments.from)
        inputs.push_back(*arguments.from);
    refuseOverwriting(*arguments.output, inputs);
    const vkp::PortFlowResult port = vkp::runPortFlow({arguments.operands[0], arguments.operands[1], arguments.from});
    for (const std::string& warning : port.warnings)
        messages.line(warning);
    switch (port.outcome) {
    case vkp::PortOutcome::Unreadable:
        throw CommandEnd{kExitFailed, port.unreadable};
    case vkp::PortOutcome::Refused:
        for (std::size_t i = 0; i + 1 < port.refusal.size(); ++i)
            messages.line(port.refusal[i]);
        throw CommandEnd{kExitFailed, port.refusal.back()};
    case vkp::PortOutcome::ImageTooLarge:
        throw CommandEnd{kExitFailed, pathText(port.tooLarge) + " is larger than 16 MiB: no fullflash is; not ported"};
    case vkp::PortOutcome::DoesNotFitFrom:
        throw CommandEnd{kExitFailed, "the patch does not fit FROM: " + port.report.fromConflict};
    case vkp::PortOutcome::AppliedAlready:
        throw CommandEnd{kExitAppliedAlready,
                         "the patch is applied in " + pathText(arguments.operands[1]) + " already: nothing written"};
    case vkp::PortOutcome::Cancelled: // nothing cancels the command line's port
    case vkp::PortOutcome::NotPorted:
    case vkp::PortOutcome::Ported:
        break;
    }
    for (std::size_t at = 0; at < port.reportText.size();) {
        const std::size_t end = port.reportText.find('\n', at);
        messages.line(port.reportText.substr(at, end - at));
        at = end + 1;
    }
    if (port.outcome != vkp::PortOutcome::Ported)
        throw CommandEnd{kExitConflict, "port refused: some records cannot be ported; nothing written"};
    os::replaceFile(*arguments.output, port.portedText);
    messages.tell("ported patch written to " + pathText(*arguments.output));
    return kExitSuccess;
}

int diff(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2);
    if (arguments.output)
        refuseOverwriting(*arguments.output, arguments.operands);
    const FullflashImage original = os::readImageFile(arguments.operands[0]);
    const FullflashImage changed = os::readImageFile(arguments.operands[1]);
    // Written as it is made: a diff of two large images never holds its whole text.
    std::optional<os::FileReplacer> file;
    if (arguments.output)
        file.emplace(*arguments.output);
    const vkp::DiffResult result = vkp::diffText(original.data(), sizeOf(original), changed.data(), sizeOf(changed),
                                                 pathText(arguments.operands[0]), pathText(arguments.operands[1]),
                                                 file ? static_cast<ByteSink&>(*file) : out);
    if (file)
        file->commit();
    for (const std::string& warning : result.warnings)
        messages.tell("warning: " + warning);
    return kExitSuccess;
}

// "help [COMMAND]": the overview, or the command's usage.
int help(const std::vector<std::string>& words, ByteSink& out, Messages&)
{
    std::vector<std::string> operands;
    readOptions(words, 1, {}, "help", [&](const std::string& word) { operands.push_back(word); });
    if (operands.size() > 1)
        endWithUsageError("help takes one COMMAND");
    if (operands.empty()) {
        out.write(overviewText());
        return kExitSuccess;
    }
    const std::string usage = commandUsageText(operands[0]);
    if (usage.empty())
        endWithUsageError("unknown command " + operands[0]);
    out.write(usage);
    return kExitSuccess;
}

// The subcommands, each run with all the words (its name first).
struct PatchCommand {
    const char* name;
    int (*run)(const std::vector<std::string>& words, ByteSink& out, Messages& messages);
};

constexpr PatchCommand kPatchCommands[] = {
    {"show", show},
    {"check", check},
    {"apply", apply},
    {"revert", revert},
    {"diff", diff},
    {"survey", runSurveyCommand},
    {"bundle", runBundleCommand},
    {"find", runFindCommand},
    {"port", port},
    {"help", help},
};

const PatchCommand* findPatchCommand(const std::string& word)
{
    for (const PatchCommand& command : kPatchCommands) {
        if (word == command.name)
            return &command;
    }
    return nullptr;
}

} // namespace

bool isPatchCommand(const std::string& word) { return findPatchCommand(word) != nullptr; }

int runPatchCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages)
{
    const PatchCommand* command = findPatchCommand(arguments.at(0));
    if (command == nullptr)
        endWithUsageError("unknown command " + arguments.at(0));
    try {
        return command->run(arguments, out, messages);
    } catch (const HelpAsked& asked) {
        out.write(commandUsageText(asked.command));
        return kExitSuccess;
    }
}

} // namespace dravik::cli
