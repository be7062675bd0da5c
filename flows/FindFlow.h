#pragma once

// find: byte patterns searched in one image in one pass (BytePattern.h, PatternSearch.h).

#include "BytePattern.h"
#include "PatternSearch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dravik::flows {

// The processor's 16 MiB address space: a fullflash image is mapped into it so that its last byte is at FFFFFF.
inline constexpr std::uint64_t kCpuAddressSpaceEnd = 0x1000000;

struct FindRequest {
    std::filesystem::path image;
    std::vector<std::string> patterns; // in the pattern language, as given
    std::size_t limit = 0;             // the addresses listed per pattern at most; 0: all
    bool cpu = false;                  // each match's address in the processor's address space too
};

enum class FindVerdict {
    Searched,
    PatternsWrong,        // some pattern cannot be parsed: the image is not read
    ImageOutsideCpuSpace, // cpu, and the image is larger than the address space: nothing searched
};

struct WrongPattern {
    std::size_t pattern = 0; // its index in the request's patterns
    vkp::PatternError error;
};

struct FindRun {
    FindVerdict verdict = FindVerdict::Searched;
    std::vector<WrongPattern> wrongPatterns;  // PatternsWrong: each one, in order
    std::vector<vkp::BytePattern> patterns;   // Searched: as parsed, in the request's order
    std::vector<vkp::PatternMatches> matches; // Searched: per pattern
    std::uint64_t cpuBase = 0;                // cpu: the address space's address of the image's first byte
    bool everyPatternMatched = false;         // Searched: no pattern matched nothing
};

// Throws a PlatformError when the image cannot be read.
FindRun findInImage(const FindRequest& request);

} // namespace dravik::flows
