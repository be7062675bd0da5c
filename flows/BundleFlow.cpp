#include "BundleFlow.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "VkpApply.h"

namespace dravik::flows {

namespace {

// Whether the request's outputs name one of its inputs or each other: the run's verdict when they do.
bool refuseOutputsOverInputs(const BundleRequest& request, BundleRun& run, const std::vector<vkp::BundleSource>& found)
{
    std::vector<std::filesystem::path> outputs{request.output};
    if (request.repair) {
        if (inputNamedBy(*request.repair, {request.output})) {
            run.verdict = BundleVerdict::RepairIsOutput;
            return true;
        }
        outputs.push_back(*request.repair);
    }
    std::vector<std::filesystem::path> inputs{request.image};
    for (const vkp::BundleSource& source : found)
        inputs.push_back(source.path);
    for (const std::filesystem::path& output : outputs) {
        if (const std::optional<std::filesystem::path> input = inputNamedBy(output, inputs)) {
            run.verdict = BundleVerdict::OutputIsAnInput;
            run.outputNamed = output;
            run.inputNamed = *input;
            return true;
        }
    }
    return false;
}

// The sources the bundle takes by their firmware: with onlyForImage those made for the image's (as the survey
// keeps them), else all, those whose header names another firmware than the image's noted.
std::vector<vkp::BundleSource> chooseByFirmware(std::vector<vkp::BundleSource> sources,
                                                const std::optional<vkp::Firmware>& firmware, bool onlyForImage,
                                                std::vector<FirmwareNote>& notes)
{
    std::vector<vkp::BundleSource> chosen;
    for (vkp::BundleSource& source : sources) {
        std::optional<vkp::Firmware> madeFor = vkp::patchFirmware(source.header, source.path);
        // A file named as it stands that cannot be read stays: it refuses the bundle, whatever it was made for.
        const bool unreadableByName = source.named && !source.unreadable.empty();
        if (onlyForImage && !unreadableByName && !(madeFor && madeFor->matches(*firmware))) {
            notes.push_back({source.path, std::move(madeFor), true});
            continue;
        }
        if (!onlyForImage && source.header.firmware && firmware && !source.header.firmware->matches(*firmware))
            notes.push_back({source.path, source.header.firmware, false});
        chosen.push_back(std::move(source));
    }
    return chosen;
}

} // namespace

BundleRun prepareBundle(const BundleRequest& request)
{
    BundleRun run;
    run.image = os::readImageFile(request.image);
    run.firmware = identifyImageFirmware(run.image);
    if (request.onlyForImage && !run.firmware.firmware) {
        run.verdict = BundleVerdict::ImageModelUnknown;
        return run;
    }
    std::vector<vkp::BundleSource> found = vkp::readBundleSources(request.patches);
    if (refuseOutputsOverInputs(request, run, found))
        return run;
    run.repeated = vkp::leaveOutRepeatedSources(found);
    run.sources = chooseByFirmware(std::move(found), run.firmware.firmware, request.onlyForImage, run.firmwareNotes);

    vkp::BundleOptions options;
    options.skipMisfits = request.skipMisfits;
    options.imageName = pathText(request.image);
    options.firmware = run.firmware.firmware;
    options.modelLine = run.firmware.listingLine;
    run.bundle = vkp::makeBundle(run.sources, run.image.data(), static_cast<std::size_t>(run.image.size()), options);
    run.verdict = run.bundle.written() ? BundleVerdict::Joinable : BundleVerdict::Refused;
    return run;
}

void writeBundle(const BundleRun& run, const BundleRequest& request)
{
    // The undo patch is made from the image as it is; then the output. Both files or neither, the output first (as
    // apply does).
    std::optional<os::FileReplacer> repair;
    if (request.repair) {
        repair.emplace(*request.repair);
        repair->write(vkp::repairText(run.bundle.patch, run.image.data(), static_cast<std::size_t>(run.image.size()),
                                      {pathText(request.output), pathText(request.image)}));
    }
    os::FileReplacer file(request.output);
    file.write(run.bundle.text);
    os::commitTogether({&file, repair ? &*repair : nullptr});
}

} // namespace dravik::flows
