/*
 * Runs the patch subcommands by name: show, check, apply, revert, port, diff and help are here,
 * while survey, bundle and find are run by their own functions. Each reads its words with
 * parseArguments or readOptions, reads the patch through readPatch where it needs one, runs a flow
 * and turns the flow's verdict into output on out, messages and an exit status. A run ends early
 * by throwing CommandEnd or through endWithUsageError. A HelpAsked that reaches runPatchCommand
 * becomes the named command's usage on out with status 0.
 */
#include "PatchCommands.h"

#include "BundleCommand.h"
#include "Cli.h"
#include "CommandHelp.h"
#include "FileReplacer.h"
#include "FindCommand.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "OptionReader.h"
#include "PatchFile.h"
#include "PatchFlows.h"
#include "PlatformError.h"
#include "PortFlow.h"
#include "PortIntoCommand.h"
#include "SurveyCommand.h"
#include "VkpDiff.h"
#include "VkpParser.h"
#include "VkpShow.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace dravik::cli {

namespace {

// The optional paths are set only when their option was given; a repeated option keeps its last
// value.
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
    // One table of every option; only -o and the words named in extra are kept, so show, which
    // passes none, ends "unknown option --force for show".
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
    // words[0] is the command's name, so --help throws HelpAsked with it; each operand becomes a
    // path.
    readOptions(words, 1, options, words[0],
                [&](const std::string& word) { result.operands.push_back(pathFromText(word)); });
    // The count must match exactly: check given three files ends as "check takes 2 files".
    if (result.operands.size() != operands)
        endWithUsageError(words[0] + " takes " + std::to_string(operands) + (operands == 1 ? " file" : " files"));
    return result;
}

// Whether a patch without records is taken (show) or refused (every command that judges it for an image).
enum class WithoutRecords { Refused, Taken };

// Reads and parses the patch, its warnings told; one that cannot be read or is refused ends the run with the
// reason or its errors.
flows::ReadPatch readPatch(const std::filesystem::path& path, Messages& messages,
                           WithoutRecords withoutRecords = WithoutRecords::Refused)
{
    flows::ReadPatch patch = flows::readPatchForFlow(path);
    // An unreadable patch ends with status 1 before any warning is told.
    if (patch.standing == flows::PatchStanding::Unreadable)
        throw CommandEnd{kExitFailed, patch.file.unreadableInEnglish};
    // Warnings are told even for a patch that is then refused.
    for (const std::string& warning : vkp::warningLines(patch.file.parsed))
        messages.line(warning);
    if (patch.standing == flows::PatchStanding::Usable ||
        (patch.standing == flows::PatchStanding::WithoutRecords && withoutRecords == WithoutRecords::Taken))
        return patch;
    // The refusal lines are told before the closing message that CommandEnd carries.
    for (const std::string& line : vkp::refusalLines(patch.file))
        messages.line(line);
    throw CommandEnd{kExitFailed, vkp::refusedText(patch.name)};
}

// check's verdict as the exit status.
int exitStatusOf(vkp::CheckVerdict verdict)
{
    switch (verdict) {
    case vkp::CheckVerdict::Applies:
        return kExitSuccess;
    case vkp::CheckVerdict::Applied:
        return kExitAppliedAlready;
    // PartlyApplied and Conflict both fall through to kExitConflict; only Applied has a status of
    // its own.
    case vkp::CheckVerdict::PartlyApplied:
    case vkp::CheckVerdict::Conflict:
        break;
    }
    return kExitConflict;
}

// A patch without records (an entry-point list, a relocation table) is shown as what it is, nothing, with a
// warning: show reads patches, it does not judge them for an image.
int show(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 1);
    // Taken lets a patch without records pass readPatch; show is the only caller here that passes
    // it.
    const flows::ReadPatch patch = readPatch(arguments.operands[0], messages, WithoutRecords::Taken);
    if (patch.standing == flows::PatchStanding::WithoutRecords) {
        messages.line(patch.name + ": warning: " + vkp::kNoRecordsText);
        return kExitSuccess;
    }
    out.write(vkp::showText(patch.patch()));
    return kExitSuccess;
}

int check(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2);
    const flows::ReadPatch patch = readPatch(arguments.operands[0], messages);
    const flows::CheckRun run = flows::checkPatchOnImage(patch, arguments.operands[1]);
    // The check text is written whatever the verdict; the exit status carries the verdict.
    out.write(run.text);
    if (run.portMayHelp)
        messages.tell("the patch may be made for another firmware: see 'dravik-patch port --help'");
    return exitStatusOf(run.verdict);
}

std::string refusalOf(vkp::CheckVerdict verdict, const char* command)
{
    // Only Applied gets its own wording; any other verdict is told as not fitting.
    return std::string(command) + (verdict == vkp::CheckVerdict::Applied
                                       ? " refused: the patch is applied already (--force to write it anyway)"
                                       : " refused: the patch does not fit the image (--force to write it anyway)");
}

int apply(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2, {"--repair", "--force"});
    // -o is an option, so readOptions cannot require it; its absence is checked here.
    if (!arguments.output)
        endWithUsageError("apply needs -o OUT");
    // The output and any --repair file are checked against both operands before the patch is read.
    refuseOverwriting(*arguments.output, arguments.operands);
    if (arguments.repair) {
        refuseOverwriting(*arguments.repair, arguments.operands);
        // By any route: a name not made yet, a link (dangling too), a hard link, another spelling.
        if (flows::inputNamedBy(*arguments.repair, {*arguments.output}))
            endWithUsageError("--repair and -o name the same file");
    }
    const flows::ReadPatch patch = readPatch(arguments.operands[0], messages);
    const flows::ApplyRun applied = flows::applyPatchToImage(
        patch, {arguments.operands[0], arguments.operands[1], *arguments.output, arguments.repair, arguments.force});
    // Any verdict but Written writes the check text and ends with check's status for the verdict:
    // Applied gives kExitAppliedAlready with the applied-already wording.
    if (applied.verdict != flows::ApplyVerdict::Written) {
        out.write(applied.checkText);
        throw CommandEnd{exitStatusOf(applied.checked), refusalOf(applied.checked, "apply")};
    }
    // For 12 records written and 1 skipped: "12 records written to OUT, 1 past the image's end
    // skipped"; the skipped part is left out at 0.
    messages.tell(std::to_string(applied.applied.written) + " records written to " + pathText(*arguments.output) +
                  (applied.applied.skipped > 0
                       ? ", " + std::to_string(applied.applied.skipped) + " past the image's end skipped"
                       : ""));
    return kExitSuccess;
}

int revert(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2, {"--force"});
    if (!arguments.output)
        endWithUsageError("revert needs -o OUT");
    refuseOverwriting(*arguments.output, arguments.operands);
    const flows::ReadPatch patch = readPatch(arguments.operands[0], messages);
    const flows::RevertRun run =
        flows::revertPatchInImage(patch, {arguments.operands[1], *arguments.output, arguments.force});
    // NotUndoable ends with status 1, DoesNotFit with kExitConflict; both write the revert text
    // first.
    switch (run.verdict) {
    case flows::RevertVerdict::NotUndoable:
        out.write(run.revertText);
        throw CommandEnd{kExitFailed,
                         "revert refused: records without OLD cannot be undone"
                         " (unless under #pragma enable old_equal_ff)"};
    case flows::RevertVerdict::DoesNotFit:
        out.write(run.revertText);
        throw CommandEnd{kExitConflict,
                         "revert refused: not every record finds its NEW (--force to revert the ones "
                         "that do)"};
    case flows::RevertVerdict::Written:
        break;
    }
    const vkp::RevertResult& reverted = run.reverted;
    messages.tell(std::to_string(reverted.reverted) + " records reverted in " + pathText(*arguments.output) +
                  (reverted.skipped > 0 ? ", " + std::to_string(reverted.skipped) + " left as they were" : ""));
    return kExitSuccess;
}

int port(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    // port into has a command line of its own, so it is told apart before these options are read.
    if (asksPortInto(words))
        return runPortIntoCommand(words, out, messages);
    const Arguments arguments = parseArguments(words, 2, {"--from"});
    if (!arguments.output)
        endWithUsageError("port needs -o OUT");
    // The --from file is an input too, so -o is checked against it as well.
    std::vector<std::filesystem::path> inputs = arguments.operands;
    if (arguments.from)
        inputs.push_back(*arguments.from);
    refuseOverwriting(*arguments.output, inputs);
    const flows::PortFlowResult port =
        flows::runPortFlow({arguments.operands[0], arguments.operands[1], arguments.from});
    for (const std::string& warning : port.warnings)
        messages.line(warning);
    switch (port.outcome) {
    case flows::PortOutcome::Unreadable:
        throw CommandEnd{kExitFailed, port.unreadable};
    case flows::PortOutcome::Refused:
        // Every refusal line but the last is told; the last is the message the run ends with.
        for (std::size_t i = 0; i + 1 < port.refusal.size(); ++i)
            messages.line(port.refusal[i]);
        throw CommandEnd{kExitFailed, port.refusal.back()};
    case flows::PortOutcome::ImageTooLarge:
        throw CommandEnd{kExitFailed, pathText(port.tooLarge) + " is larger than 16 MiB: no fullflash is; not ported"};
    case flows::PortOutcome::DoesNotFitFrom:
        throw CommandEnd{kExitFailed, "the patch does not fit FROM: " + port.report.fromConflict};
    case flows::PortOutcome::AppliedAlready:
        throw CommandEnd{kExitAppliedAlready,
                         "the patch is applied in " + pathText(arguments.operands[1]) + " already: nothing written"};
    case flows::PortOutcome::Cancelled: // nothing cancels the command line's port
    case flows::PortOutcome::NotPorted:
    case flows::PortOutcome::Ported:
        break;
    }
    for (std::size_t at = 0; at < port.reportText.size();) {
        const std::size_t end = port.reportText.find('\n', at);
        messages.line(port.reportText.substr(at, end - at));
        at = end + 1;
    }
    // The report is told before this, so its reasons come ahead of "port refused".
    if (port.outcome != flows::PortOutcome::Ported)
        throw CommandEnd{kExitConflict, "port refused: some records cannot be ported; nothing written"};
    // Reached only for Ported, so OUT is written only when every record was ported.
    os::replaceFile(*arguments.output, port.portedText);
    messages.tell("ported patch written to " + pathText(*arguments.output));
    return kExitSuccess;
}

int diff(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2);
    // -o is optional for diff; only a given one is checked against the operands, and diffImages
    // gets out either way.
    if (arguments.output)
        refuseOverwriting(*arguments.output, arguments.operands);
    const vkp::DiffResult result =
        flows::diffImages({arguments.operands[0], arguments.operands[1], arguments.output}, out);
    // Warnings are told after the diff; the status is 0 whatever they say.
    for (const std::string& warning : result.warnings)
        messages.tell("warning: " + warning);
    return kExitSuccess;
}

// "help [COMMAND]": the overview, or the command's usage.
int help(const std::vector<std::string>& words, ByteSink& out, Messages&)
{
    std::vector<std::string> operands;
    // An empty table: for help, any word of two or more characters starting with '-' other than
    // --help is unknown, and "help --help" throws HelpAsked for help itself.
    readOptions(words, 1, {}, "help", [&](const std::string& word) { operands.push_back(word); });
    if (operands.size() > 1)
        endWithUsageError("help takes one COMMAND");
    if (operands.empty()) {
        out.write(overviewText());
        return kExitSuccess;
    }
    const std::string usage = commandUsageText(operands[0]);
    // commandUsageText is empty for a name it has no usage for, and that ends as a usage error.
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

// Looked up by exact name; the names are distinct, so at most one entry matches.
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

// True for exactly the names in kPatchCommands.
bool isPatchCommand(const std::string& word) { return findPatchCommand(word) != nullptr; }

int runPatchCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages)
{
    // at(0) throws std::out_of_range on an empty argument list rather than reading past it.
    const PatchCommand* command = findPatchCommand(arguments.at(0));
    if (command == nullptr)
        endWithUsageError("unknown command " + arguments.at(0));
    // Only HelpAsked is caught here; CommandEnd and every other exception pass up to the caller.
    try {
        return command->run(arguments, out, messages);
    } catch (const HelpAsked& asked) {
        out.write(commandUsageText(asked.command));
        return kExitSuccess;
    }
}

} // namespace dravik::cli
