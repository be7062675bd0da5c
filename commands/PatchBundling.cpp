/*
 * Builds one bundle from the patches ticked in the Patch check. It reads the image and identifies
 * its firmware, then gathers a bundle source for each chosen patch. A held patch is parsed from
 * its text in memory; a file patch is read from disk. vkp::makeBundle joins the sources against
 * the image bytes. On success the result carries the bundle text, the patched image, the repair
 * text and the suggested file names; on failure it carries only a refusal listing misfits and
 * clashes by row name.
 */
#include "PatchBundling.h"

#include "Bundle.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "LineText.h"
#include "Listing.h"
#include "PatchFile.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "VkpApply.h"

namespace dravik {

namespace fs = std::filesystem;

ChosenBundle bundleChosenPatches(const fs::path& image, const std::vector<ChosenPatch>& patches)
{
    ChosenBundle chosen;
    const FullflashImage bytes = os::readImageFile(image);
    const auto size = static_cast<std::size_t>(bytes.size());
    const flows::ImageFirmware imageFirmware = flows::identifyImageFirmware(bytes);

    vkp::BundleOptions options;
    options.imageName = pathText(image.filename());
    options.modelLine = imageFirmware.listingLine;
    options.firmware = imageFirmware.firmware;
    const fs::path folder = image.parent_path();
    // The firmware tag goes into the suggested name only when the firmware is known and its tag
    // parses back; otherwise the name is plain "bundle.vkp".
    const bool nameable = options.firmware && vkp::parseFirmwareTag(vkp::firmwareTag(*options.firmware));
    chosen.suggestedBundle =
        folder / pathFromText((nameable ? vkp::firmwareTag(*options.firmware) + "-" : "") + "bundle.vkp");
    chosen.suggestedCopy = folder / pathFromText(pathText(image.stem()) + "-patched.bin");
    // The image comes first in inputs, and each file patch is added below, so callers can refuse
    // to write over any of them.
    chosen.inputs.push_back(image);

    // Each row is one file: the window's rows are the files the survey found.
    std::vector<vkp::BundleSource> sources;
    for (const ChosenPatch& patch : patches) {
        if (patch.held) {
            // Named in the bundle as its row is: it has no file.
            vkp::PatchFile file = vkp::patchFromText(*patch.held, patch.name);
            sources.push_back(
                {pathFromText(patch.name), vkp::readPatchHeader(file.text), std::move(file.parsed), {}, {}, true});
            continue;
        }
        // A single path may yield any number of sources, and all of them are appended.
        std::vector<vkp::BundleSource> read = vkp::readBundleSources({patch.path});
        for (vkp::BundleSource& source : read)
            sources.push_back(std::move(source));
        chosen.inputs.push_back(patch.path);
    }
    const vkp::Bundle bundle = vkp::makeBundle(sources, bytes.data(), size, options);
    // A source index within the chosen patches is named as its row is; any other index falls back
    // to the source's path.
    const auto nameOf = [&](std::size_t source) {
        return source < patches.size() ? patches[source].name : pathText(sources[source].path);
    };
    if (!bundle.written()) {
        std::vector<std::string> lines;
        for (const vkp::BundleMisfit& misfit : bundle.misfits)
            lines.push_back(nameOf(misfit.source) + ": " + vkp::misfitText(misfit));
        for (const vkp::BundleClash& clash : bundle.clashes)
            lines.push_back("clash at " + formatAddress(clash.address) + ": " + nameOf(clash.first) + " and " +
                            nameOf(clash.second) + " (untick one of them)");
        chosen.refusal = "The chosen patches cannot be joined; nothing was written.\n";
        // At most kMaxRefusalLines lines are listed and the rest are counted: 23 lines give 20
        // listed plus "(3 more)".
        for (std::size_t i = 0; i < lines.size() && i < kMaxRefusalLines; ++i)
            chosen.refusal += "\n" + lines[i];
        if (lines.size() > kMaxRefusalLines)
            chosen.refusal += "\n(" + std::to_string(lines.size() - kMaxRefusalLines) + " more)";
        return chosen;
    }
    chosen.text = bundle.text;
    chosen.patched = bundle.patched;
    chosen.patches = bundle.included.size();
    chosen.records = bundle.patch.size();
    // The repair text is computed from the same image bytes the bundle was made on.
    chosen.repairText = vkp::repairText(bundle.patch, bytes.data(), size, {"the bundle", options.imageName});
    return chosen;
}

fs::path undoPathFor(const fs::path& copy)
{
    // "dir/x-patched.bin" gives "dir/x-patched-undo.vkp": the stem keeps everything before the
    // last extension.
    return copy.parent_path() / pathFromText(pathText(copy.stem()) + "-undo.vkp");
}

} // namespace dravik
