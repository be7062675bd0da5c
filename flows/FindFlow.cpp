/*
 * Parses every pattern text first and searches only when all of them parse, then reads the image,
 * maps it under the end of the processor's address space and runs one search for all patterns.
 */
#include "FindFlow.h"

#include "ImageFile.h"

#include <algorithm>
#include <variant>

namespace dravik::flows {

FindRun findInImage(const FindRequest& request)
{
    FindRun run;
    for (std::size_t i = 0; i < request.patterns.size(); ++i) {
        auto parsed = vkp::parseBytePattern(request.patterns[i]);
        if (auto* error = std::get_if<vkp::PatternError>(&parsed))
            run.wrongPatterns.push_back({i, std::move(*error)});
        else
            run.patterns.push_back(std::move(std::get<vkp::BytePattern>(parsed)));
    }
    // One wrong pattern discards the parsed ones, so patterns is filled only for a searched run.
    if (!run.wrongPatterns.empty()) {
        run.verdict = FindVerdict::PatternsWrong;
        run.patterns.clear();
        return run;
    }
    const FullflashImage image = os::readImageFile(request.image);
    const auto size = static_cast<std::size_t>(image.size());
    if (request.cpu && size > kCpuAddressSpaceEnd) {
        run.verdict = FindVerdict::ImageOutsideCpuSpace;
        return run;
    }
    // For a 0x800000-byte image, cpuBase is 0x1000000 - 0x800000 = 0x800000, which puts its last
    // byte at FFFFFF.
    run.cpuBase = kCpuAddressSpaceEnd - size;
    run.matches = vkp::findPatterns(run.patterns, image.data(), size, request.limit);
    // Matches whose corrected address falls outside the image are not in addresses, so they do not
    // count here.
    run.everyPatternMatched = std::none_of(run.matches.begin(), run.matches.end(),
                                           [](const vkp::PatternMatches& m) { return m.addresses.empty(); });
    return run;
}

} // namespace dravik::flows
