#pragma once

// A .vkp of the differences between two images: applied to the first, it gives the second.

#include "ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

inline constexpr std::size_t kDiffRecordBytes = 16; // the longest record a diff writes

struct DiffResult {
    std::string text;                  // CR LF line ends
    std::vector<std::string> warnings; // for the caller to show (images of different sizes)
    std::size_t records = 0;
    std::size_t differingBytes = 0;
};

// A comment header naming both images and their sizes, then "ADDRESS: ORIGINAL CHANGED" for every run of
// differing bytes, split into records of at most kDiffRecordBytes bytes; addresses are offsets in the images,
// upper-case, at least six digits. Images of different sizes are compared over the common length, with a
// warning; so are images over 4 GiB, which a patch cannot address past FFFFFFFF. The header's line as
// appendCommentLine writes it (control characters in the names as blanks). Equal stretches are passed over 4 KiB, then
// 32 bytes, at a time.
DiffResult diffText(const std::uint8_t* original, std::size_t originalSize, const std::uint8_t* changed,
                    std::size_t changedSize, std::string_view originalName, std::string_view changedName);

// The same text written to out as it is made, a block of some 64 KiB at a time, so that a diff of any size holds
// no more than one block of its text; the result's text stays empty. What out throws is passed on.
DiffResult diffText(const std::uint8_t* original, std::size_t originalSize, const std::uint8_t* changed,
                    std::size_t changedSize, std::string_view originalName, std::string_view changedName,
                    ByteSink& out);

} // namespace dravik::vkp
