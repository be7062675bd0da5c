#pragma once

// What a fullflash image says of its firmware, worked out in one place for every flow and front end.

#include "FullflashImage.h"
#include "PatchHeader.h"

#include <optional>
#include <string>

namespace dravik::flows {

struct ImageFirmware {
    // The model and firmware number from the maker's signature area, when the image is identified: what a patch's
    // header or folder is matched against.
    std::optional<vkp::Firmware> firmware;
    // "C55, v24", or "model unknown": the image as a ported patch's credit line names it
    // (listing::firmwareDisplayName).
    std::string displayName;
    // The listing's model line, "; C55, v24", or its warning line for an unknown model: what a bundle's header
    // carries.
    std::string listingLine;
};

ImageFirmware identifyImageFirmware(const FullflashImage& image);

} // namespace dravik::flows
