/*
 * Looks for a signed block among the image's first blocks, then turns the findings into a display
 * name or into listing lines. identifyModel fills the Identification, and the other two functions
 * only read it.
 */
#include "Identification.h"

#include "Listing.h"

#include <cstring>

namespace dravik::listing {

Identification identifyModel(const std::uint8_t* image, std::int32_t size)
{
    Identification result;
    for (int block = 0; block < kSearchedBlocks; ++block) {
        // The start is 64-bit. For block 1 it is 0x100000, so probing that block needs a size of
        // at least 0x100000 + 524,167 = 1,572,743.
        const std::int64_t start = block * kBlockSize;
        // A block that cannot be probed ends the search as unusable, even after earlier blocks
        // were probed and held no signature. An image shorter than kProbeEnd fails at block 0.
        if (start + kProbeEnd > size) {
            result.outcome = Identification::Finding::UnusableImage;
            return result;
        }
        if (std::memcmp(image + start + kSignatureOffset, kSignature, kSignatureLength) != 0)
            continue;
        result.outcome = Identification::Finding::Identified;
        result.block = block;
        // The name ends where the signature begins (0x7FF70 + 16 = 0x7FF80), so both the name and
        // the version byte lie inside the probed range.
        for (std::int64_t i = 0; i < kModelNameLength; ++i) {
            const std::uint8_t byte = image[start + kModelNameOffset + i];
            // Zero bytes are dropped wherever they stand, not just at the end.
            if (byte != 0x00)
                result.modelName += static_cast<char>(byte);
        }
        result.version = image[start + kVersionOffset];
        return result;
    }
    result.outcome = Identification::Finding::NotIdentified;
    return result;
}

std::string firmwareDisplayName(const Identification& identification)
{
    // NotIdentified and UnusableImage give the same text.
    if (identification.outcome != Identification::Finding::Identified)
        return "model unknown";
    std::string name;
    for (char c : identification.modelName)
        name += (c == '\r' || c == '\n') ? ' ' : c;
    // The cast makes to_string print a number, so version 24 gives "v24".
    return name + ", v" + std::to_string(static_cast<unsigned>(identification.version));
}

void addIdentificationLines(const Identification& identification, LineList& lines)
{
    // Only the error case has no empty line after it.
    switch (identification.outcome) {
    case Identification::Finding::Identified:
        lines.add(listing::modelLine(identification.modelName, identification.version));
        lines.add("");
        break;
    case Identification::Finding::NotIdentified:
        lines.add(listing::kWarningLine);
        lines.add("");
        break;
    case Identification::Finding::UnusableImage:
        lines.add(listing::kErrorLine);
        break;
    }
}

} // namespace dravik::listing
