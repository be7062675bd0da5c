#pragma once

// Many byte patterns searched in one pass over an image. Each pattern is anchored at the pair of neighbouring
// bytes of it least likely to occur in firmware (a pattern of one byte, or one whose every pair leaves more than
// eight bits open, at its least likely byte), and the patterns are indexed by every value their anchor can take:
// each image position costs one look-up in a bitmap of the 65,536 pair values, and only the positions whose pair
// some pattern may anchor at are compared with those patterns. The cost grows with the image, not with the image
// times the patterns.

#include "BytePattern.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dravik::vkp {

class PatternSearch {
public:
    // Tells a match: the pattern's index and the offset of its first byte. Returns whether that pattern's
    // further matches are wanted.
    using MatchHandler = std::function<bool(std::size_t pattern, std::size_t start)>;

    // The patterns are copied; each must have a byte that is not ?? (BytePattern::hasFixedBits).
    explicit PatternSearch(std::span<const BytePattern> patterns);

    // Every match of every pattern that lies whole in the size bytes at image, overlapping ones and those in the
    // last bytes included: per pattern in ascending order of start (the patterns' matches interleave). Ends early
    // once no pattern wants more.
    void run(const std::uint8_t* image, std::size_t size, const MatchHandler& onMatch) const;

private:
    struct Anchor {
        std::uint32_t pattern;
        // Where in the pattern the anchor's first byte is.
        std::uint32_t offset;
    };
    static constexpr std::size_t kPairValues = 1u << 16;

    std::vector<BytePattern> m_patterns;
    // For each pair value (first byte | second byte << 8), m_pairAnchors[m_pairStart[v]..m_pairStart[v + 1]).
    std::vector<std::uint32_t> m_pairStart;
    std::vector<Anchor> m_pairAnchors;
    // A bit per pair value: whether any pattern anchors at it.
    std::vector<std::uint64_t> m_pairUsed;
    // Patterns anchored at one byte (those of one byte, and those whose every pair leaves more than eight bits
    // open), by the byte's value.
    std::vector<std::vector<Anchor>> m_singles;
    bool m_hasSingles = false;
};

// One pattern's matches as find lists them.
struct PatternMatches {
    // The matches' addresses (the start plus the pattern's corrector) that lie in the image, ascending, at most
    // the limit.
    std::vector<std::uint32_t> addresses;
    // Whether the limit cut off further matches.
    bool cut = false;
    // Matches whose corrected address lies before the image's start or past its end: not an address of the
    // image, so not listed. The first one's start, for the message.
    std::size_t outside = 0;
    std::uint32_t firstOutsideStart = 0;
};

// The matches of each pattern, in the patterns' order; limit caps the listed addresses per pattern (0: all).
std::vector<PatternMatches> findPatterns(std::span<const BytePattern> patterns, const std::uint8_t* image,
                                         std::size_t size, std::size_t limit);

} // namespace dravik::vkp
