#pragma once

// Writing a patch into an image, and the repair patch that undoes the writing.

#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravik::vkp {

struct ApplyResult {
    std::size_t written = 0; // records whose NEW was written
    std::size_t skipped = 0; // records that do not lie wholly inside the image: nothing of them written
};

// Writes every record's NEW, top to bottom, without comparing anything (checkPatch is for that). A record that
// does not lie wholly inside the image is skipped whole.
ApplyResult applyPatch(const Patch& patch, std::uint8_t* image, std::size_t size);

struct RepairHeader {
    std::string_view patchName; // the patch the repair undoes
    std::string_view imageName; // the image, before the patch was applied
};

// A .vkp that undoes applyPatch on this image: a comment header naming the patch and the image, then for each
// record that applyPatch writes, last record first, "ADDRESS: AFTER BEFORE" over NEW's length: AFTER the bytes
// the record leaves there (its NEW), BEFORE those it found there (the original's bytes, or what the records above
// it had written over them). Applied to the patched image it gives the original back byte for byte. CR LF line
// ends; the header's lines as appendCommentLine writes them (control characters in the names as blanks).
std::string repairText(const Patch& patch, const std::uint8_t* originalImage, std::size_t size,
                       const RepairHeader& header);

} // namespace dravik::vkp
