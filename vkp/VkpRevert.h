#pragma once

// Taking a patch back out of an image: bottom to top, each record's OLD is put back where its NEW is found.
//
// A record without OLD cannot be undone (under old_equal_ff its OLD is FF bytes and it can); revertPatch refuses a
// patch that holds one. A record written under '#pragma disable undo' is kept: revert leaves its bytes alone.
// checkRevert tells beforehand whether every record finds its NEW, so that a caller can refuse a revert that does
// not fit unless told to force it; revertPatch itself reverts the records that fit and skips the others.

#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravik::vkp {

enum class RevertState {
    Reverts,         // NEW found (followed by OLD's extra bytes): OLD goes back
    AlreadyReverted, // OLD found, not NEW
    Mismatch,        // neither
    PastEnd,         // the record does not lie wholly inside the image
    NoOld,           // no OLD to put back: the patch cannot be reverted
    Kept,            // undo disabled for the record: left alone
};

struct RevertRecordCheck {
    RevertState state = RevertState::Mismatch;
    // For a mismatch: the first address where the image differs from NEW (or OLD's extra bytes), the image's byte
    // there (as the records below would leave it) and the expected byte.
    std::uint64_t mismatchAddress = 0;
    std::uint8_t imageByte = 0;
    std::uint8_t expectedByte = 0;
};

struct RevertReport {
    std::vector<RevertRecordCheck> records; // in the patch's order
    std::size_t reverts = 0;
    std::size_t alreadyReverted = 0;
    std::size_t mismatches = 0; // Mismatch and PastEnd
    std::size_t withoutOld = 0;
    std::size_t kept = 0;

    // Nothing stands in the way: no record without OLD, and every record that is not kept finds its NEW.
    bool fits() const { return withoutOld == 0 && alreadyReverted == 0 && mismatches == 0; }
    // Reverting is possible at all (forced, when it does not fit): no record without OLD.
    bool possible() const { return withoutOld == 0; }
};

// What revertPatch would find, record by record, without touching the image.
RevertReport checkRevert(const Patch& patch, const std::uint8_t* image, std::size_t size);

// A line per record, then the counts and the verdict; LF line ends.
std::string revertText(const Patch& patch, const RevertReport& report);

struct RevertResult {
    bool refused = false;                       // a record without OLD: nothing written
    std::vector<std::uint32_t> linesWithoutOld; // source lines of those records (0 when not from a text)
    std::size_t reverted = 0;
    std::size_t skipped = 0; // NEW not found, or not inside the image: left as they are
    std::size_t kept = 0;    // undo disabled
};

// Bottom to top, puts OLD back (over NEW's length; OLD's extra bytes were never changed) for each record whose
// NEW the image holds at that moment. Refuses, writing nothing, a patch with a record without OLD.
RevertResult revertPatch(const Patch& patch, std::uint8_t* image, std::size_t size);

} // namespace dravik::vkp
