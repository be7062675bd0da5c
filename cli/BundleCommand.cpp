#include "BundleCommand.h"

#include "Bundle.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "Identification.h"
#include "ImageFile.h"
#include "LineText.h"
#include "Listing.h"
#include "OptionReader.h"
#include "PlatformError.h"
#include "SurveyCommand.h"
#include "VkpApply.h"
#include "VkpParser.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace dravik::cli {

const char* const kBundleUsage =
    "\n"
    "From the collection to one flash:\n"
    "\n"
    "  bundle   joins the patches under the PATCHes (files, or folders as for survey) into one patch that the\n"
    "           flasher takes, written to OUT: every record in plain form (ADDRESS: OLD NEW, OLD as IMAGE holds\n"
    "           it), in the order given, Windows-1251 text with CR LF. Every patch must apply to IMAGE (or some\n"
    "           of its records be applied already and the rest apply); one that conflicts, is refused or is\n"
    "           applied already refuses the bundle, unless --skip leaves it out. Two patches that write\n"
    "           different bytes at one address (a clash) always refuse it. --repair UNDO also writes the patch\n"
    "           that undoes OUT on IMAGE\n";

namespace {

namespace fs = std::filesystem;

struct BundleArguments {
    fs::path image;
    std::vector<fs::path> patches;
    std::optional<fs::path> output;
    std::optional<fs::path> repair;
    bool skip = false;
};

BundleArguments parseBundleArguments(const std::vector<std::string>& words)
{
    BundleArguments result;
    std::vector<fs::path> operands;
    const std::vector<Option> options = {
        {"-o", kFileName, [&](const std::string& value) { result.output = pathFromText(value); }},
        {"--repair", kFileName, [&](const std::string& value) { result.repair = pathFromText(value); }},
        {"--skip", {}, [&](const std::string&) { result.skip = true; }},
    };
    readOptions(words, 1, options, "bundle", [&](const std::string& word) { operands.push_back(pathFromText(word)); });
    if (operands.size() < 2)
        endWithUsageError("bundle takes an IMAGE and at least one PATCH");
    if (!result.output)
        endWithUsageError("bundle needs -o OUT");
    result.image = operands.front();
    result.patches.assign(operands.begin() + 1, operands.end());
    return result;
}

// OUT and UNDO replace neither the image nor a patch, nor each other.
void refuseOverwriting(const BundleArguments& arguments, const std::vector<vkp::BundleSource>& sources)
{
    std::vector<fs::path> outputs{*arguments.output};
    if (arguments.repair) {
        // By any route: a name not made yet, a link (dangling too), a hard link, another spelling.
        if (os::namesSameTarget(*arguments.repair, *arguments.output))
            endWithUsageError("--repair and -o name the same file");
        outputs.push_back(*arguments.repair);
    }
    for (const fs::path& output : outputs) {
        if (os::namesSameTarget(output, arguments.image))
            endWithUsageError("the output " + pathText(output) + " is the input " + pathText(arguments.image));
        for (const vkp::BundleSource& source : sources)
            if (os::namesSameTarget(output, source.path))
                endWithUsageError("the output " + pathText(output) + " is the input " + pathText(source.path));
    }
}

} // namespace

int runBundleCommand(const std::vector<std::string>& arguments, ByteSink&, Messages& messages)
{
    const BundleArguments parsed = parseBundleArguments(arguments);
    FullflashImage image = os::readImageFile(parsed.image);
    const std::vector<vkp::BundleSource> sources = vkp::readBundleSources(parsed.patches);
    refuseOverwriting(parsed, sources);
    for (const vkp::BundleSource& source : sources)
        for (const std::string& warning : vkp::warningLines(source.parsed))
            messages.line(warning);

    vkp::BundleOptions options;
    options.skipMisfits = parsed.skip;
    options.imageName = pathText(parsed.image);
    options.firmware = imageFirmware(image);
    const listing::Identification identification = listing::identifyModel(image.data(), image.size());
    options.modelLine = identification.outcome == listing::Identification::Outcome::Identified
                            ? listing::modelLine(identification.modelName, identification.version)
                            : std::string(listing::kWarningLine);
    const vkp::Bundle bundle = vkp::makeBundle(sources, image.data(), static_cast<std::size_t>(image.size()), options);

    const bool unreadableOrRefused = std::any_of(bundle.misfits.begin(), bundle.misfits.end(), [](const auto& m) {
        return m.verdict == vkp::Verdict::Unreadable || m.verdict == vkp::Verdict::Refused;
    });
    for (const vkp::BundleMisfit& misfit : bundle.misfits) {
        const bool skipped = parsed.skip && misfit.verdict != vkp::Verdict::Unreadable;
        messages.tell((skipped ? "skipped " : "") + pathText(sources[misfit.source].path) + ": " +
                      vkp::misfitText(misfit));
        if (misfit.verdict == vkp::Verdict::Refused)
            for (const std::string& error : vkp::errorLines(sources[misfit.source].parsed))
                messages.line(error);
    }
    for (const vkp::BundleClash& clash : bundle.clashes)
        messages.tell("clash at " + formatAddress(clash.address) + ": " + pathText(sources[clash.first].path) +
                      " and " + pathText(sources[clash.second].path) + " write different bytes there");
    if (!bundle.written()) {
        if (bundle.hasUnreadable() || (!parsed.skip && unreadableOrRefused))
            throw CommandEnd{kExitFailed, "bundle refused: a patch cannot be read or is refused"};
        if (!bundle.clashes.empty())
            throw CommandEnd{kExitConflict, "bundle refused: patches clash"};
        if (!parsed.skip && !bundle.misfits.empty())
            throw CommandEnd{kExitConflict,
                             "bundle refused: a patch does not fit the image (--skip to leave such patches out)"};
        throw CommandEnd{kExitFailed, "bundle refused: no patch is left to join"};
    }

    // The undo patch is made from the image as it is; then OUT. Both files or neither, OUT first (as apply does).
    std::optional<os::FileReplacer> repair;
    if (parsed.repair) {
        repair.emplace(*parsed.repair);
        repair->write(vkp::repairText(bundle.patch, image.data(), static_cast<std::size_t>(image.size()),
                                      {pathText(*parsed.output), pathText(parsed.image)}));
    }
    os::FileReplacer file(*parsed.output);
    file.write(bundle.text);
    os::commitTogether({&file, repair ? &*repair : nullptr});
    messages.tell(std::to_string(bundle.included.size()) + (bundle.included.size() == 1 ? " patch, " : " patches, ") +
                  std::to_string(bundle.patch.size()) + " records written to " + pathText(*parsed.output));
    return kExitSuccess;
}

} // namespace dravik::cli
