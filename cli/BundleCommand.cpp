/*
 * Runs the bundle subcommand: the command line is read into BundleArguments, passed to
 * flows::prepareBundle as a BundleRequest, and the resulting BundleRun is reported on standard
 * error before anything is written. Verdicts that stem from the command line or the image's model
 * end the command first, before any note is told. Then, in a fixed order, come repeated files,
 * firmware notes, every source's warnings, the misfits and the clashes. A Refused verdict then
 * ends with one reason chosen by precedence; only a Joinable run reaches flows::writeBundle and
 * the closing count line. Every early end is a thrown CommandEnd (directly or through
 * endWithUsageError) for runCli to report.
 */
#include "BundleCommand.h"

#include "Bundle.h"
#include "BundleFlow.h"
#include "LineText.h"
#include "OptionReader.h"
#include "PlatformError.h"
#include "VkpParser.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

// The bundle command line as read; once parseBundleArguments returns, output is always set and
// patches holds at least one path.
struct BundleArguments {
    fs::path image;
    std::vector<fs::path> patches;
    std::optional<fs::path> output;
    std::optional<fs::path> repair;
    bool skip = false;
    bool forImage = false;
};

// Each word that is not one of the four options reaches the last callback and becomes an operand,
// in the order met; the first operand is the image, the rest the patches in the order given. For
// example, operands img.bin, a.vkp and b.vkp give image img.bin and patches a.vkp, b.vkp.
BundleArguments parseBundleArguments(const std::vector<std::string>& words)
{
    BundleArguments result;
    std::vector<fs::path> operands;
    const std::vector<Option> options = {
        {"-o", kFileName, [&](const std::string& value) { result.output = pathFromText(value); }},
        {"--repair", kFileName, [&](const std::string& value) { result.repair = pathFromText(value); }},
        {"--skip", {}, [&](const std::string&) { result.skip = true; }},
        {"--for-image", {}, [&](const std::string&) { result.forImage = true; }},
    };
    // Reading starts at index 1, so arguments[0] ("bundle") is never taken for an operand.
    readOptions(words, 1, options, "bundle", [&](const std::string& word) { operands.push_back(pathFromText(word)); });
    // Fewer than two operands means no patch at all; this is tested before the missing -o, so that
    // message wins when both are wrong.
    if (operands.size() < 2)
        endWithUsageError("bundle takes an IMAGE and at least one PATCH");
    if (!result.output)
        endWithUsageError("bundle needs -o OUT");
    result.image = operands.front();
    // Safe because the test above guarantees at least two operands.
    result.patches.assign(operands.begin() + 1, operands.end());
    return result;
}

// Why each patch does not fit, each named once: a refused one by its errors as check shows them (or, skipped, by
// its first), the others by what makes them misfits.
void tellMisfits(const vkp::Bundle& bundle, const std::vector<vkp::BundleSource>& sources, bool skip,
                 Messages& messages)
{
    for (const vkp::BundleMisfit& misfit : bundle.misfits) {
        // misfit.source is an index into sources, the same list that runBundleCommand later walks
        // for warnings.
        const vkp::BundleSource& source = sources[misfit.source];
        const std::string name = pathText(source.path);
        // An unreadable patch is reported the same way with or without --skip, since skipping
        // never lets it through.
        if (misfit.verdict == vkp::Verdict::Unreadable) {
            messages.tell(name + ": unreadable: " + source.unreadableInEnglish);
        } else if (misfit.verdict == vkp::Verdict::Refused && !skip) {
            // A refused source whose parse succeeded was refused for holding no record, so the
            // single no-records line stands in for its errors; otherwise every error line of the
            // parse is written as it stands. With --skip a refused patch falls to the last branch
            // instead, marked "skipped".
            const std::vector<std::string> lines =
                source.parsed.ok() ? std::vector<std::string>{name + ": error: " + vkp::kNoRecordsText}
                                   : vkp::errorLines(source.parsed);
            for (const std::string& line : lines)
                messages.line(line);
        } else {
            messages.tell((skip ? "skipped " : "") + name + ": " + vkp::misfitText(misfit));
        }
    }
}

} // namespace

int runBundleCommand(const std::vector<std::string>& arguments, ByteSink&, Messages& messages)
{
    const BundleArguments parsed = parseBundleArguments(arguments);
    // Dereferencing output is sound because parseBundleArguments ends the command when -o is
    // missing.
    const flows::BundleRequest request{parsed.image,  parsed.patches, *parsed.output,
                                       parsed.repair, parsed.skip,    parsed.forImage};
    const flows::BundleRun run = flows::prepareBundle(request);
    // The three early verdicts end the command before any note or warning is told.
    // endWithUsageError never returns, so no case falls through into the next.
    switch (run.verdict) {
    case flows::BundleVerdict::ImageModelUnknown:
        throw CommandEnd{kExitFailed,
                         "--for-image: the image's model is unknown, so no patch can be said to be made "
                         "for it"};
    case flows::BundleVerdict::RepairIsOutput:
        endWithUsageError("--repair and -o name the same file");
    case flows::BundleVerdict::OutputIsAnInput:
        endWithUsageError("the output " + pathText(run.outputNamed) + " is the input " + pathText(run.inputNamed));
    case flows::BundleVerdict::Joinable:
    case flows::BundleVerdict::Refused:
        break;
    }
    // Each file that was named twice is told once, and it is joined only once.
    for (const vkp::RepeatedSource& repeated : run.repeated)
        messages.tell(pathText(repeated.path) + " is the same file as " + pathText(repeated.sameAs) + ": joined once");
    // A left-out note may lack madeFor (a patch naming no firmware); a note that is kept is read
    // here as always naming its firmware.
    for (const flows::FirmwareNote& note : run.firmwareNotes) {
        if (note.leftOut)
            messages.tell("left out, " +
                          (note.madeFor ? "made for " + vkp::firmwareTag(*note.madeFor)
                                        : std::string("made for no firmware named")) +
                          ": " + pathText(note.path));
        else
            messages.tell("made for " + vkp::firmwareTag(*note.madeFor) + ": " + pathText(note.path));
    }
    // Warnings are written for every source, including those that end up refused, skipped or left
    // out.
    const std::vector<vkp::BundleSource>& sources = run.sources;
    for (const vkp::BundleSource& source : sources)
        for (const std::string& warning : vkp::warningLines(source.parsed))
            messages.line(warning);

    const vkp::Bundle& bundle = run.bundle;
    // This is worked out before tellMisfits runs, and is used only to choose the refusal message
    // below.
    const bool refused = std::any_of(bundle.misfits.begin(), bundle.misfits.end(),
                                     [](const auto& m) { return m.verdict == vkp::Verdict::Refused; });
    tellMisfits(bundle, sources, parsed.skip, messages);
    for (const vkp::BundleClash& clash : bundle.clashes)
        messages.tell("clash at " + formatAddress(clash.address) + ": " + pathText(sources[clash.first].path) +
                      " and " + pathText(sources[clash.second].path) + " write different bytes there");
    // Reasons are tried in a fixed order: unreadable, then refused without --skip, then clashes,
    // then other misfits without --skip, and otherwise nothing left. For example, with --skip and
    // only refused patches, none of the first four holds, so the command ends with "no patch is
    // left to join" and status 1.
    if (run.verdict == flows::BundleVerdict::Refused) {
        // An unreadable patch refuses the bundle even under --skip, with status 1.
        if (bundle.hasUnreadable())
            throw CommandEnd{kExitFailed, "bundle refused: a patch cannot be read or is refused"};
        if (!parsed.skip && refused)
            throw CommandEnd{kExitFailed,
                             "bundle refused: a patch cannot be read or is refused (--skip to leave refused "
                             "patches out)"};
        // Clashes refuse with status 4 whether or not --skip is given.
        if (!bundle.clashes.empty())
            throw CommandEnd{kExitConflict, "bundle refused: patches clash"};
        // The misfits left here are conflicts and patches applied already, which --skip would have
        // dropped; they refuse with status 4.
        if (!parsed.skip && !bundle.misfits.empty())
            throw CommandEnd{kExitConflict,
                             "bundle refused: a patch does not fit the image (--skip to leave such patches out)"};
        throw CommandEnd{kExitFailed, "bundle refused: no patch is left to join"};
    }
    // This is reached only for a Joinable run, since every other verdict has thrown above.
    flows::writeBundle(run, request);
    // Counts the joined patches and the records of the joined patch; "patch" is singular only for
    // exactly one. For example, 2 patches with 7 records in all give "2 patches, 7 records written
    // to OUT".
    messages.tell(std::to_string(bundle.included.size()) + (bundle.included.size() == 1 ? " patch, " : " patches, ") +
                  std::to_string(bundle.patch.size()) + " records written to " + pathText(*parsed.output));
    return kExitSuccess;
}

} // namespace dravik::cli
