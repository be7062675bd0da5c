#include "PortFlow.h"

#include "FullflashImage.h"
#include "Identification.h"
#include "ImageFile.h"
#include "LineText.h"
#include "PatchFile.h"
#include "PlatformError.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace dravik::vkp {

namespace fs = std::filesystem;

std::string imageFirmwareName(const std::uint8_t* image, std::size_t size)
{
    return listing::firmwareName(
        listing::identifyModel(image, static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX))));
}

namespace {

// Told by its size before it is read: a file of gigabytes is never loaded to be refused.
bool tooLargeToPort(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = fs::file_size(path, error);
    return !error && size > kMaxPortImageSize;
}

} // namespace

PortFlowResult runPortFlow(const PortFiles& files, const PortControl& control)
{
    PortFlowResult result;
    result.patchName = pathText(files.patch);
    std::string buffer;
    const PatchFile patch = readPatchFile(files.patch, buffer, result.patchName);
    if (!patch.readable()) {
        result.unreadable = patch.unreadable;
        return result;
    }
    result.warnings = warningLines(patch.parsed);
    if (!patch.usable()) {
        result.outcome = PortOutcome::Refused;
        result.refusal = refusalLines(patch);
        result.refusal.push_back(refusedText(result.patchName));
        return result;
    }
    for (const fs::path* path : {&files.image, files.from ? &*files.from : nullptr}) {
        if (path != nullptr && tooLargeToPort(*path)) {
            result.outcome = PortOutcome::ImageTooLarge;
            result.tooLarge = *path;
            return result;
        }
    }
    FullflashImage image;
    std::optional<FullflashImage> from;
    try {
        image = os::readImageFile(files.image);
        if (files.from)
            from.emplace(os::readImageFile(*files.from));
    } catch (const PlatformError& error) {
        result.unreadable = error.what();
        return result;
    }
    const auto sizeOf = [](const FullflashImage& bytes) { return static_cast<std::size_t>(bytes.size()); };
    const listing::Identification identification = listing::identifyModel(image.data(), image.size());
    if (identification.outcome == listing::Identification::Outcome::Identified)
        result.imageFirmware = Firmware{identification.modelName, identification.version};
    result.report = portPatch(patch.parsed.patch, from ? from->data() : nullptr, from ? sizeOf(*from) : 0, image.data(),
                              sizeOf(image), control);
    switch (result.report.verdict) {
    case PortVerdict::ImageTooLarge:
        result.outcome = PortOutcome::ImageTooLarge;
        result.tooLarge = sizeOf(image) > kMaxPortImageSize ? files.image : *files.from;
        return result;
    case PortVerdict::Cancelled:
        result.outcome = PortOutcome::Cancelled;
        return result;
    case PortVerdict::DoesNotFitFrom:
        result.outcome = PortOutcome::DoesNotFitFrom;
        return result;
    case PortVerdict::AppliedAlready:
        result.outcome = PortOutcome::AppliedAlready;
        return result;
    case PortVerdict::NotPorted:
        result.outcome = PortOutcome::NotPorted;
        result.reportText = portReportText(patch.parsed.patch, result.report);
        return result;
    case PortVerdict::Ported:
        break;
    }
    result.outcome = PortOutcome::Ported;
    result.reportText = portReportText(patch.parsed.patch, result.report);
    const std::string credit =
        portCreditLine(files.from ? pathText(files.from->filename()) : std::string(),
                       from ? imageFirmwareName(from->data(), sizeOf(*from)) : std::string(),
                       pathText(files.image.filename()), imageFirmwareName(image.data(), sizeOf(image)));
    result.portedText = portedPatchText(patch.text, patch.parsed.patch, result.report, credit);
    return result;
}

} // namespace dravik::vkp
