/*
 * Builds the fixed lines of the patch listing: the header, the model line and the address-prefixed
 * patch lines.
 */
#include "Listing.h"

#include "LineText.h"
#include "Settings.h"

namespace dravik::listing {

void addHeaderBlock(LineList& lines)
{
    // Eight lines, matching kHeaderLineCount. runOpenCommand deletes the loading notice by index
    // just after them, so the two must stay in step.
    lines.add("; ## Tolmera ##");
    lines.add(std::string("; ") + settings::kMakerHost);
    lines.add("; ");
    lines.add("; if you want to support me buy your GSM_Stuff here:");
    lines.add(std::string("; ") + settings::kSponsorHost);
    lines.add("; ");
    lines.add("; Invert Display Patch");
    lines.add("; ");
}

std::string modelLine(std::string_view modelName, std::uint8_t version)
{
    std::string line = "; ";
    appendCommentText(line, modelName);
    line += ", v";
    line += std::to_string(static_cast<unsigned>(version));
    return line;
}

std::string patchLine(std::uint32_t offset, std::string_view text)
{
    std::string line = formatAddress(offset);
    line += text;
    return line;
}

} // namespace dravik::listing
