/*
 * Ports a patch to an image, either read from disk here or handed in already read, and fills a
 * PortFlowResult whose outcome says which of its fields hold the answer. Both runPortFlow
 * overloads pass the patch through takePatch first and then call portWith. portWith identifies
 * IMAGE if the caller did not, runs the porter through a prepared PortPair or through portPatch,
 * and maps the porter's verdict onto an outcome. Only the Ported outcome gets portedText, which
 * carries a credit line naming both images. In the first overload, a PlatformError from reading an
 * image becomes an Unreadable result instead of an exception.
 */
#include "PortFlow.h"

#include "FullflashImage.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "LineText.h"
#include "PatchFile.h"
#include "PlatformError.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace dravik::flows {

using namespace vkp;

namespace fs = std::filesystem;

namespace {

// Told by its size before it is read: a file of gigabytes is never loaded to be refused.
bool tooLargeToPort(const fs::path& path)
{
    // Any error, or a path that is not a regular file, answers false. The read that follows then
    // reports the problem with its own message.
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = fs::file_size(path, error);
    return !error && size > kLargestImage;
}

// The patch's warnings, and whether it can be ported: false when it cannot be read or is refused, result saying why.
bool takePatch(const PatchFile& patch, PortFlowResult& result)
{
    // The outcome stays at its Unreadable default, and no warnings are taken because nothing was
    // parsed.
    if (!patch.readable()) {
        result.unreadable = patch.unreadable;
        return false;
    }
    result.warnings = warningLines(patch.parsed);
    if (!patch.usable()) {
        result.outcome = PortOutcome::Refused;
        result.refusal = refusalLines(patch);
        // refusedText is appended after the parser's lines, so it is always the last refusal line.
        result.refusal.push_back(refusedText(result.patchName));
        return false;
    }
    return true;
}

// The port of a usable patch with the images read, into result.
void portWith(const PatchFile& patch, const PortImages& images, const PortControl& control, PortFlowResult& result)
{
    const FullflashImage& image = *images.image;
    const FullflashImage* from = images.from;
    const auto sizeOf = [](const FullflashImage& bytes) { return static_cast<std::size_t>(bytes.size()); };
    std::optional<ImageFirmware> identified;
    const ImageFirmware& imageFirmware =
        images.imageFirmware != nullptr ? *images.imageFirmware : identified.emplace(identifyImageFirmware(image));
    result.imageFirmware = imageFirmware.firmware;
    // A prepared pair reuses indexes built once for many patches. Otherwise portPatch works from
    // the raw bytes, with null and 0 standing for a missing FROM.
    result.report = images.pair != nullptr ? images.pair->port(patch.parsed.patch, control)
                                           : portPatch(patch.parsed.patch, from ? from->data() : nullptr,
                                                       from ? sizeOf(*from) : 0, image.data(), sizeOf(image), control);
    switch (result.report.verdict) {
    case PortVerdict::ImageTooLarge:
        result.outcome = PortOutcome::ImageTooLarge;
        // The porter only says that some image was too large. IMAGE is blamed when it exceeds
        // kLargestImage; otherwise FROM is.
        result.tooLarge = sizeOf(image) > kLargestImage ? images.imagePath : images.fromPath;
        return;
    case PortVerdict::Cancelled:
        result.outcome = PortOutcome::Cancelled;
        return;
    case PortVerdict::DoesNotFitFrom:
        result.outcome = PortOutcome::DoesNotFitFrom;
        return;
    case PortVerdict::AppliedAlready:
        result.outcome = PortOutcome::AppliedAlready;
        return;
    case PortVerdict::NotPorted:
        result.outcome = PortOutcome::NotPorted;
        result.reportText = portReportText(patch.parsed.patch, result.report);
        return;
    case PortVerdict::Ported:
        break;
    }
    result.outcome = PortOutcome::Ported;
    result.reportText = portReportText(patch.parsed.patch, result.report);
    std::string fromName;
    std::string fromDisplayName;
    if (from != nullptr) {
        fromName = pathText(images.fromPath.filename());
        // FROM's name comes from the caller's identification when one is given, else it is
        // identified here. Without FROM, both names stay empty for portCreditLine.
        fromDisplayName = images.fromFirmware != nullptr ? images.fromFirmware->displayName
                                                         : identifyImageFirmware(*from).displayName;
    }
    const std::string credit =
        portCreditLine(fromName, fromDisplayName, pathText(images.imagePath.filename()), imageFirmware.displayName);
    // The ported text is built from the patch's own text and parse, the report, the credit line
    // and IMAGE's firmware, which is empty when the model is unknown.
    result.portedText = portedPatchText(patch.text, patch.parsed, result.report, credit, imageFirmware.firmware);
}

} // namespace

PortFlowResult runPortFlow(const PortFiles& files, const PortControl& control)
{
    PortFlowResult result;
    result.patchName = pathText(files.patch);
    std::string buffer;
    const PatchFile patch = readPatchFile(files.patch, buffer, result.patchName);
    if (!takePatch(patch, result))
        return result;
    // Sizes are checked for IMAGE and then FROM before either is read, so an oversized file is
    // named without being loaded.
    for (const fs::path* path : {&files.image, files.from ? &*files.from : nullptr}) {
        if (path != nullptr && tooLargeToPort(*path)) {
            result.outcome = PortOutcome::ImageTooLarge;
            result.tooLarge = *path;
            return result;
        }
    }
    FullflashImage image;
    std::optional<FullflashImage> from;
    // A PlatformError from either read ends the flow with the platform's message, and the outcome
    // stays at the Unreadable default.
    try {
        image = os::readImageFile(files.image);
        if (files.from)
            from.emplace(os::readImageFile(*files.from));
    } catch (const PlatformError& error) {
        result.unreadable = error.what();
        return result;
    }
    // fromPath is empty exactly when from is null.
    portWith(patch, {&image, files.image, from ? &*from : nullptr, files.from.value_or(fs::path())}, control, result);
    return result;
}

PortFlowResult runPortFlow(const PatchFile& patch, std::string_view patchName, const PortImages& images,
                           const PortControl& control)
{
    PortFlowResult result;
    result.patchName = std::string(patchName);
    if (takePatch(patch, result))
        portWith(patch, images, control, result);
    return result;
}

} // namespace dravik::flows
