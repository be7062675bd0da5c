#pragma once

// bundle: the patches chosen joined into one for an image (Bundle.h), in two steps, so that a front end can tell
// what was found before anything is written: prepareBundle reads the image and the patches and joins them;
// writeBundle writes the result and its undo patch together.

#include "Bundle.h"
#include "FullflashImage.h"
#include "ImageFirmware.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace dravik::flows {

struct BundleRequest {
    std::filesystem::path image;
    std::vector<std::filesystem::path> patches; // files, or folders as the survey walks them
    std::filesystem::path output;
    std::optional<std::filesystem::path> repair; // the undo patch, made from the image as it is
    bool skipMisfits = false;                    // leave out the patches that do not fit (never the unreadable)
    // Only the patches made for the image's firmware, as survey's onlyForImage keeps them: refused when the image's
    // model is unknown.
    bool onlyForImage = false;
};

enum class BundleVerdict {
    Joinable,          // writeBundle may write it
    ImageModelUnknown, // onlyForImage, and the image is not identified: no patch read
    RepairIsOutput,    // the undo patch and the output name one file, by any route: nothing joined
    OutputIsAnInput,   // an output names the image or a patch (outputNamed, inputNamed): nothing joined
    Refused,           // bundle.misfits and bundle.clashes say why: nothing to write
};

// A patch kept or left out for the firmware it is made for, in the patches' order.
struct FirmwareNote {
    std::filesystem::path path;
    // Left out (onlyForImage): what it is made for, none when neither its header nor its folder names a firmware.
    // Kept: the other firmware its header names.
    std::optional<vkp::Firmware> madeFor;
    bool leftOut = false;
};

struct BundleRun {
    BundleVerdict verdict = BundleVerdict::Refused;
    ImageFirmware firmware;
    std::filesystem::path outputNamed; // OutputIsAnInput
    std::filesystem::path inputNamed;
    std::vector<vkp::RepeatedSource> repeated; // files named twice, joined once
    std::vector<FirmwareNote> firmwareNotes;
    std::vector<vkp::BundleSource> sources; // the patches joined or refused, in order: what bundle's indices name
    vkp::Bundle bundle;
    FullflashImage image; // as read: the undo patch is made from it
};

// Throws a PlatformError when the image cannot be read.
BundleRun prepareBundle(const BundleRequest& request);

// Writes a Joinable run's bundle to the output and its undo patch, where asked for, together: both or neither.
void writeBundle(const BundleRun& run, const BundleRequest& request);

} // namespace dravik::flows
