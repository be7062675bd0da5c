/*
 * Turns what reading and parsing one patch gave into a collection verdict, testing in a fixed
 * order: a read failure first, then parser errors or an empty patch as Refused, and only then
 * check's verdict on the image. Conflict alone gets a detail computed from check's report.
 */
#include "PatchClassification.h"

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
    // Only a patch that parsed without errors and holds records reaches check.
    const CheckReport report = checkPatch(patch, image, size);
    const Verdict verdict = verdictOf(report.verdict());
    // Applies, Applied and PartlyApplied carry an empty detail.
    return {verdict, verdict == Verdict::Conflict ? firstConflictText(patch, report) : std::string()};
}

Verdict verdictOf(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::Applies:
        return Verdict::Applies;
    case CheckVerdict::Applied:
        return Verdict::Applied;
    case CheckVerdict::PartlyApplied:
        return Verdict::PartlyApplied;
    case CheckVerdict::Conflict:
        // Conflict breaks out so that it, and any value not listed, ends at the single return
        // below.
        break;
    }
    return Verdict::Conflict;
}

std::string positionedText(const Diagnostic& diagnostic)
{
    return std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + ": " + diagnostic.message;
}

} // namespace dravik::vkp
