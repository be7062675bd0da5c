#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LineList.h"

// The lines of the patch listing, in the text form of the v_Klay flasher. All texts are 8-bit Windows-1252.
namespace dravik::listing {

inline constexpr std::string_view kWaitingLine = "please wait while Fubu is loaded. This may take some time...";
inline constexpr std::string_view kWarningLine = "; WARNING: Unknown/Unsupported Modell";
inline constexpr std::string_view kErrorLine = ";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File.";

// Number of lines of the header block, which always opens the listing.
inline constexpr int kHeaderLineCount = 8;

// Appends the eight header lines, with the build-time host names in lines 2 and 5.
void addHeaderBlock(LineList& lines);

// "; ", the name, ", v", the version in decimal. The name's bytes stand as they are, except that CR and LF each
// become a blank, so that the model line stays one comment line whatever the image holds.
std::string modelLine(std::string_view modelName, std::uint8_t version);

// The address in base's form (formatAddress) followed by text (": " and the old and new bytes).
std::string patchLine(std::uint32_t offset, std::string_view text);

} // namespace dravik::listing
