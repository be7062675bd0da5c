#pragma once

// Whether a patch fits an image: for each record, whether the image holds its OLD bytes (it applies), its NEW
// bytes (it is applied already), or neither (a conflict).
//
// Records that share bytes are judged as they meet the image when the patch is applied top to bottom: a record
// "applies" when it finds OLD after the records above it have written their NEW; it is "applied" when it finds
// NEW (followed by OLD's extra bytes, when OLD is longer) after the records below it, where they are found
// applied, have put their OLD back, as a revert would. A record without OLD cannot be put back, so it hides what
// earlier records wrote under it.
//
// A record without OLD (and not under old_equal_ff) has nothing to compare: it is applied when the image holds
// NEW, and otherwise it applies. A record that finds OLD and NEW alike (OLD equal to NEW, or no OLD and NEW
// there) is shown as applied and is no obstacle to either verdict. A record that does not lie wholly inside the
// image is a conflict.

#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravik::vkp {

enum class RecordState : std::uint8_t { Applies, Applied, Conflict };

struct RecordCheck {
    // For a conflict inside the image: the first address where the image differs from OLD, the byte the image
    // holds there (as the records above would leave it) and OLD's byte. Past the end: the first address past it.
    std::uint64_t conflictAddress = 0;
    std::uint8_t imageByte = 0;
    std::uint8_t expectedByte = 0;
    RecordState state = RecordState::Conflict;
    bool oldFound = false; // the record finds OLD (always, with no OLD to compare)
    bool newFound = false; // the record finds NEW (and OLD's extra bytes)
    bool pastEnd = false;  // the record does not lie wholly inside the image
};

// What a check concludes of a whole patch.
enum class CheckVerdict : std::uint8_t {
    Applies,       // every record finds OLD
    Applied,       // every record finds NEW
    PartlyApplied, // some records find NEW, the rest OLD, none neither
    Conflict,      // a record finds neither, or lies past the image's end
};

struct CheckReport {
    std::vector<RecordCheck> records; // in the patch's order
    std::size_t applies = 0;
    std::size_t applied = 0;
    std::size_t conflicts = 0;

    // Applied when every record finds NEW (applying would change nothing; a patch without records too), else
    // Applies when every record finds OLD, else Conflict when a record finds neither, else PartlyApplied.
    CheckVerdict verdict() const;
};

CheckReport checkPatch(const Patch& patch, const std::uint8_t* image, std::size_t size);

// One record's line of checkText, without its line end: "ADDRESS (line N): applies" and so on.
void appendRecordCheck(std::string& out, const PatchRecord& record, const RecordCheck& check);

// The first conflicting record's line of checkText, without its line end; empty when no record conflicts: what the
// collection's tools and the port say of a patch that does not fit.
std::string firstConflictText(const Patch& patch, const CheckReport& report);

// A line per record, "ADDRESS (line N): applies" and so on, then a line with the counts and the verdict. LF line
// ends: the text is for the terminal.
std::string checkText(const Patch& patch, const CheckReport& report);

} // namespace dravik::vkp
