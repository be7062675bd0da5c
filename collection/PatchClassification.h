#pragma once

// What a collection tool (the survey, the bundle) makes of one patch file against an image, the same steps in the
// same order for each: a file that cannot be read is unreadable; a patch with errors, or with no record, is refused;
// the rest get check's verdict.

#include "VkpCheck.h"
#include "VkpParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravik::vkp {

// What a collection tool concludes of one patch file: check's verdict, or that it was not checked.
enum class Verdict : std::uint8_t {
    Applies,       // every record finds OLD
    Applied,       // every record finds NEW
    PartlyApplied, // some records find NEW, the rest OLD, none neither
    Conflict,      // a record finds neither, or lies past the image's end
    Refused,       // the patch has errors or no record: nothing of it is checked
    Unreadable,    // the file (or a folder on the way to it) cannot be read
};
inline constexpr std::size_t kVerdictCount = 6;

// Check's verdict as a collection tool states it.
Verdict verdictOf(CheckVerdict verdict);

struct PatchClassification {
    Verdict verdict = Verdict::Unreadable;
    // Unreadable: the reason given. Refused: the first error, "LINE:COLUMN: message", or kNoRecordsText.
    // Conflict: check's line for the first conflicting record. Empty otherwise.
    std::string detail;
};

// unreadable is why the file cannot be read (empty when it was read and parsed into parsed); image is
// [image, image + size).
PatchClassification classifyPatch(std::string_view unreadable, const ParseResult& parsed, const std::uint8_t* image,
                                  std::size_t size);

// "LINE:COLUMN: message": a diagnostic as the collection's tables show it, beside the patch's path.
std::string positionedText(const Diagnostic& diagnostic);

} // namespace dravik::vkp
