#include "BundleCommand.h"

#include "Bundle.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "LineText.h"
#include "OptionReader.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "VkpApply.h"
#include "VkpParser.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

struct BundleArguments {
    fs::path image;
    std::vector<fs::path> patches;
    std::optional<fs::path> output;
    std::optional<fs::path> repair;
    bool skip = false;
    bool forImage = false;
};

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
void refuseOutputsOverInputs(const BundleArguments& arguments, const std::vector<vkp::BundleSource>& sources)
{
    std::vector<fs::path> outputs{*arguments.output};
    if (arguments.repair) {
        // By any route: a name not made yet, a link (dangling too), a hard link, another spelling.
        if (flows::inputNamedBy(*arguments.repair, {*arguments.output}))
            endWithUsageError("--repair and -o name the same file");
        outputs.push_back(*arguments.repair);
    }
    std::vector<fs::path> inputs{arguments.image};
    for (const vkp::BundleSource& source : sources)
        inputs.push_back(source.path);
    for (const fs::path& output : outputs)
        refuseOverwriting(output, inputs);
}

// The sources the bundle takes by their firmware, each one left out or made for another firmware named: with
// --for-image only those made for the image's (as survey --for-image keeps them), else all, those whose header
// names another firmware than the image's named.
std::vector<vkp::BundleSource> chooseByFirmware(std::vector<vkp::BundleSource> sources,
                                                const std::optional<vkp::Firmware>& firmware, bool forImage,
                                                Messages& messages)
{
    std::vector<vkp::BundleSource> chosen;
    for (vkp::BundleSource& source : sources) {
        const std::optional<vkp::Firmware> madeFor = vkp::patchFirmware(source.header, source.path);
        // A file named as it stands that cannot be read stays: it refuses the bundle, whatever it was made for.
        const bool unreadableByName = source.named && !source.unreadable.empty();
        if (forImage && !unreadableByName && !(madeFor && madeFor->matches(*firmware))) {
            messages.tell(
                "left out, " +
                (madeFor ? "made for " + vkp::firmwareName(*madeFor) : std::string("made for no firmware named")) +
                ": " + pathText(source.path));
            continue;
        }
        if (!forImage && source.header.firmware && firmware && !source.header.firmware->matches(*firmware))
            messages.tell("made for " + vkp::firmwareName(*source.header.firmware) + ": " + pathText(source.path));
        chosen.push_back(std::move(source));
    }
    return chosen;
}

// Why each patch does not fit, each named once: a refused one by its errors as check shows them (or, skipped, by
// its first), the others by what makes them misfits.
void tellMisfits(const vkp::Bundle& bundle, const std::vector<vkp::BundleSource>& sources, bool skip,
                 Messages& messages)
{
    for (const vkp::BundleMisfit& misfit : bundle.misfits) {
        const vkp::BundleSource& source = sources[misfit.source];
        const std::string name = pathText(source.path);
        if (misfit.verdict == vkp::Verdict::Unreadable) {
            messages.tell(name + ": unreadable: " + source.unreadableInEnglish);
        } else if (misfit.verdict == vkp::Verdict::Refused && !skip) {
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
    FullflashImage image = os::readImageFile(parsed.image);
    const flows::ImageFirmware imageFirmware = flows::identifyImageFirmware(image);
    const std::optional<vkp::Firmware>& firmware = imageFirmware.firmware;
    if (parsed.forImage && !firmware)
        throw CommandEnd{kExitFailed,
                         "--for-image: the image's model is unknown, so no patch can be said to be made "
                         "for it"};
    std::vector<vkp::BundleSource> found = vkp::readBundleSources(parsed.patches);
    refuseOutputsOverInputs(parsed, found);
    for (const vkp::RepeatedSource& repeated : vkp::leaveOutRepeatedSources(found))
        messages.tell(pathText(repeated.path) + " is the same file as " + pathText(repeated.sameAs) + ": joined once");
    const std::vector<vkp::BundleSource> sources =
        chooseByFirmware(std::move(found), firmware, parsed.forImage, messages);
    for (const vkp::BundleSource& source : sources)
        for (const std::string& warning : vkp::warningLines(source.parsed))
            messages.line(warning);

    vkp::BundleOptions options;
    options.skipMisfits = parsed.skip;
    options.imageName = pathText(parsed.image);
    options.firmware = firmware;
    options.modelLine = imageFirmware.listingLine;
    const vkp::Bundle bundle = vkp::makeBundle(sources, image.data(), static_cast<std::size_t>(image.size()), options);

    const bool refused = std::any_of(bundle.misfits.begin(), bundle.misfits.end(),
                                     [](const auto& m) { return m.verdict == vkp::Verdict::Refused; });
    tellMisfits(bundle, sources, parsed.skip, messages);
    for (const vkp::BundleClash& clash : bundle.clashes)
        messages.tell("clash at " + formatAddress(clash.address) + ": " + pathText(sources[clash.first].path) +
                      " and " + pathText(sources[clash.second].path) + " write different bytes there");
    if (!bundle.written()) {
        if (bundle.hasUnreadable())
            throw CommandEnd{kExitFailed, "bundle refused: a patch cannot be read or is refused"};
        if (!parsed.skip && refused)
            throw CommandEnd{kExitFailed,
                             "bundle refused: a patch cannot be read or is refused (--skip to leave refused "
                             "patches out)"};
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
