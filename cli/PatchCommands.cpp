#include "PatchCommands.h"

#include "BundleCommand.h"
#include "Cli.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "FindCommand.h"
#include "Identification.h"
#include "ImageFile.h"
#include "OptionReader.h"
#include "PatchFile.h"
#include "PatchPort.h"
#include "PlatformError.h"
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

const char* const kPatchCommandsUsage =
    "Patches in the text form of the v_Klay flasher (.vkp), tried on a copy of a fullflash image; IMAGE itself\n"
    "is never written:\n"
    "\n"
    "  show     writes the patch's records in plain form, one line each: ADDRESS: OLD NEW\n"
    "  check    says for each record whether IMAGE holds OLD (it applies), NEW (applied already) or neither\n"
    "           (a conflict, with the first differing address), then a summary line\n"
    "  apply    writes OUT: IMAGE with every record's NEW written in, top to bottom; refused unless check\n"
    "           says the whole patch applies (--force writes it all the same). --repair FILE also writes\n"
    "           the undo patch, whose records restore IMAGE's bytes\n"
    "  revert   writes OUT: IMAGE with each record's OLD put back where NEW is found, bottom to top; refused\n"
    "           unless every record finds its NEW (--force reverts the ones that do). A record without OLD\n"
    "           cannot be reverted, unless under #pragma enable old_equal_ff\n"
    "  port     writes OUT: the patch, made for the firmware in FROM, made for IMAGE: each record moved to\n"
    "           where the same code stands in IMAGE and the code addresses it holds relocated, or nothing\n"
    "           written and the reason for each record that cannot be ported (exit 4); 3 when IMAGE holds\n"
    "           the patch already. Without --from, only records whose OLD is found once and that hold no\n"
    "           address. The report goes to standard error; check OUT and keep a backup before flashing\n"
    "  diff     writes a patch of every run of differing bytes (records of at most 16 bytes) that turns\n"
    "           ORIGINAL into CHANGED; to standard output, or to FILE with -o\n"
    "\n"
    "An image whose name is one of these words is given as ./show or after --. OUT and FILE are replaced only\n"
    "once they are complete; a failed run leaves them as they were. Warnings about the patch go to standard\n"
    "error; errors refuse it, with file, line and column.\n";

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
vkp::PatchFile readPatch(const std::filesystem::path& path, std::string& buffer, Messages& messages)
{
    const std::string name = pathText(path);
    vkp::PatchFile file = vkp::readPatchFile(path, buffer, name);
    if (!file.readable())
        throw CommandEnd{kExitFailed, file.unreadable};
    for (const std::string& warning : vkp::warningLines(file.parsed))
        messages.line(warning);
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

int show(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 1);
    const vkp::ParseResult parsed = readPatch(arguments.operands[0], messages);
    out.write(vkp::showText(parsed.patch));
    return kExitSuccess;
}

int check(const std::vector<std::string>& words, ByteSink& out, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2);
    const vkp::ParseResult parsed = readPatch(arguments.operands[0], messages);
    const FullflashImage image = os::readImageFile(arguments.operands[1]);
    const vkp::CheckReport report = vkp::checkPatch(parsed.patch, image.data(), sizeOf(image));
    out.write(vkp::checkText(parsed.patch, report));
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

std::string firmwareOf(const FullflashImage& image)
{
    const std::size_t size = static_cast<std::size_t>(image.size());
    return listing::firmwareName(
        listing::identifyModel(image.data(), static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX))));
}

int port(const std::vector<std::string>& words, ByteSink&, Messages& messages)
{
    const Arguments arguments = parseArguments(words, 2, {"--from"});
    if (!arguments.output)
        endWithUsageError("port needs -o OUT");
    std::vector<std::filesystem::path> inputs = arguments.operands;
    if (arguments.from)
        inputs.push_back(*arguments.from);
    refuseOverwriting(*arguments.output, inputs);
    std::string buffer;
    const vkp::PatchFile patch = readPatch(arguments.operands[0], buffer, messages);
    const vkp::ParseResult& parsed = patch.parsed;
    const FullflashImage image = os::readImageFile(arguments.operands[1]);
    std::optional<FullflashImage> from;
    if (arguments.from)
        from.emplace(os::readImageFile(*arguments.from));
    const vkp::PortReport report = vkp::portPatch(parsed.patch, from ? from->data() : nullptr, from ? sizeOf(*from) : 0,
                                                  image.data(), sizeOf(image));
    switch (report.verdict) {
    case vkp::PortVerdict::DoesNotFitFrom:
        throw CommandEnd{kExitFailed, "the patch does not fit FROM: " + report.fromConflict};
    case vkp::PortVerdict::AppliedAlready:
        throw CommandEnd{kExitAppliedAlready,
                         "the patch is applied in " + pathText(arguments.operands[1]) + " already: nothing written"};
    case vkp::PortVerdict::ImageTooLarge:
        throw CommandEnd{kExitFailed, pathText(report.fromTooLarge ? *arguments.from : arguments.operands[1]) +
                                          " is larger than 16 MiB and has no place in the C166 address space"};
    case vkp::PortVerdict::Cancelled:
    case vkp::PortVerdict::NotPorted:
    case vkp::PortVerdict::Ported:
        break;
    }
    const std::string reportText = vkp::portReportText(parsed.patch, report);
    for (std::size_t at = 0; at < reportText.size();) {
        const std::size_t end = reportText.find('\n', at);
        messages.line(reportText.substr(at, end - at));
        at = end + 1;
    }
    if (report.verdict == vkp::PortVerdict::NotPorted)
        throw CommandEnd{kExitConflict, "port refused: some records cannot be ported; nothing written"};
    const std::string credit = vkp::portCreditLine(
        arguments.from ? pathText(arguments.from->filename()) : std::string(), from ? firmwareOf(*from) : "",
        pathText(arguments.operands[1].filename()), firmwareOf(image));
    os::replaceFile(*arguments.output, vkp::portedPatchText(patch.text, parsed.patch, report, credit));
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
    return command->run(arguments, out, messages);
}

} // namespace dravik::cli
