#pragma once

#include <cstdint>
#include <string>

#include "LineList.h"

namespace dravik::listing {

// Where the maker's signature area lies: in each of the image's first nine 1 MiB blocks, at fixed offsets.
inline constexpr std::int64_t kBlockSize = 0x100000;
inline constexpr int kSearchedBlocks = 9;
inline constexpr std::int64_t kVersionOffset = 0x7FF50;   // 1 byte, unsigned
inline constexpr std::int64_t kModelNameOffset = 0x7FF70; // 16 bytes, 0x00 is fill
inline constexpr std::int64_t kModelNameLength = 16;
inline constexpr std::int64_t kSignatureOffset = 0x7FF80; // "SIEMENS"
inline constexpr unsigned char kSignature[] = {'S', 'I', 'E', 'M', 'E', 'N', 'S'};
inline constexpr std::int64_t kSignatureLength = sizeof kSignature;
// A block can be probed when its signature ends inside the image: block start + this <= image size.
inline constexpr std::int64_t kProbeEnd = kSignatureOffset + kSignatureLength; // 524,167

struct Identification {
    enum class Finding { Identified, NotIdentified, UnusableImage };
    Finding outcome = Finding::NotIdentified;
    int block = -1;        // the signature block, when identified
    std::string modelName; // the 16 name bytes without their 0x00 bytes, when identified
    std::uint8_t version = 0;
};

// Searches blocks 0 to 8 in order for the signature; stops at the first block that carries it all (identified) or
// that cannot be probed (unusable image).
Identification identifyModel(const std::uint8_t* image, std::int32_t size);

// "C55, v24" for an identified image (CR and LF in the name as blanks), else "model unknown".
std::string firmwareDisplayName(const Identification& identification);

// Appends the identification's lines: the model line or the warning line, each followed by an empty line, or the
// error line alone.
void addIdentificationLines(const Identification& identification, LineList& lines);

} // namespace dravik::listing
