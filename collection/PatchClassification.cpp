#include "PatchClassification.h"

#include <algorithm>

namespace dravik::vkp {

PatchClassification classifyPatch(std::string_view unreadable, const ParseResult& parsed, const std::uint8_t* image,
                                  std::size_t size)
{
    if (!unreadable.empty())
        return {Verdict::Unreadable, std::string(unreadable)};
    if (!parsed.ok())
        return {Verdict::Refused, positionedText(parsed.errors.front())};
    const Patch& patch = parsed.patch;
    if (patch.empty())
        return {Verdict::Refused, kNoRecordsText};
    const CheckReport report = checkPatch(patch, image, size);
    PatchClassification classification{report.verdict(), {}};
    if (classification.verdict == Verdict::Conflict) {
        const auto& checks = report.records;
        const auto first = static_cast<std::size_t>(
            std::find_if(checks.begin(), checks.end(),
                         [](const RecordCheck& check) { return check.state == RecordState::Conflict; }) -
            checks.begin());
        appendRecordCheck(classification.detail, patch.records()[first], checks[first]);
    }
    return classification;
}

std::string positionedText(const Diagnostic& diagnostic)
{
    return std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + ": " + diagnostic.message;
}

} // namespace dravik::vkp
