/*
 * Turns the listing's identification of a fullflash image into what the flows need: the firmware
 * to match patches against (set only when the model is identified), the credit-line name, and the
 * bundle header's listing line.
 */
#include "ImageFirmware.h"

#include "Identification.h"
#include "Listing.h"

namespace dravik::flows {

ImageFirmware identifyImageFirmware(const FullflashImage& image)
{
    const listing::Identification identification = listing::identifyModel(image.data(), image.size());
    ImageFirmware result;
    const bool identified = identification.outcome == listing::Identification::Finding::Identified;
    if (identified)
        result.firmware = vkp::Firmware{identification.modelName, identification.version};
    result.displayName = listing::firmwareDisplayName(identification);
    // An unidentified image gets the fixed warning line instead of a model line, while displayName
    // is taken from the identification in either case.
    result.listingLine = identified ? listing::modelLine(identification.modelName, identification.version)
                                    : std::string(listing::kWarningLine);
    return result;
}

} // namespace dravik::flows
