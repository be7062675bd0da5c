#include "PatternSearch.h"

#include <bit>
#include <cstring>
#include <limits>

namespace dravik::vkp {

namespace {

// How often a byte value turns up in firmware, roughly: erased flash (FF) and zero fill are the commonest by
// far, code spreads over the rest. Only the ranking of anchors depends on it, never what is found.
constexpr double kFillShare = 0.15;
constexpr double kOtherShare = (1.0 - 2 * kFillShare) / 254;

double shareOf(std::uint8_t value) { return value == 0x00 || value == 0xFF ? kFillShare : kOtherShare; }

// The share of image bytes that a pattern byte matches.
double matchShare(std::uint8_t value, std::uint8_t mask)
{
    double share = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if ((b & mask) == value)
            share += shareOf(static_cast<std::uint8_t>(b));
    }
    return share;
}

// Where a pattern is anchored: at a pair of neighbours, or at a single byte.
struct AnchorChoice {
    std::size_t offset = 0;
    bool pair = false;
};

// An anchor of more values than this is a byte alone instead: a pair with more than eight bits open would put a
// pattern into hundreds of the pair index's lists and make the index grow without bound.
constexpr std::size_t kMostPairValues = 256;

std::size_t valueCount(std::uint8_t mask) { return std::size_t{1} << (8 - std::popcount(mask)); }

// The pair of neighbours that the fewest image pairs match, when it takes at most kMostPairValues values;
// otherwise, and for a pattern of one byte, the byte that the fewest image bytes match.
AnchorChoice anchorOf(const BytePattern& pattern)
{
    AnchorChoice choice;
    double bestShare = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (valueCount(pattern.masks[i]) * valueCount(pattern.masks[i + 1]) > kMostPairValues)
            continue;
        const double share =
            matchShare(pattern.values[i], pattern.masks[i]) * matchShare(pattern.values[i + 1], pattern.masks[i + 1]);
        if (share < bestShare) {
            bestShare = share;
            choice = {i, true};
        }
    }
    if (choice.pair)
        return choice;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const double share = matchShare(pattern.values[i], pattern.masks[i]);
        if (pattern.masks[i] != 0 && share < bestShare) {
            bestShare = share;
            choice = {i, false};
        }
    }
    return choice;
}

// Every byte value that a pattern byte matches.
std::vector<std::uint8_t> valuesMatching(std::uint8_t value, std::uint8_t mask)
{
    std::vector<std::uint8_t> values;
    for (unsigned b = 0; b < 256; ++b) {
        if ((b & mask) == value)
            values.push_back(static_cast<std::uint8_t>(b));
    }
    return values;
}

} // namespace

PatternSearch::PatternSearch(std::span<const BytePattern> patterns)
    : m_patterns(patterns.begin(), patterns.end()), m_pairStart(kPairValues + 1, 0), m_pairUsed(kPairValues / 64, 0),
      m_singles(256)
{
    // Two rounds over the anchors: count them per pair value, then place them.
    struct Placed {
        std::uint32_t pattern;
        std::uint32_t offset;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> second;
    };
    std::vector<Placed> placed;
    for (std::size_t p = 0; p < m_patterns.size(); ++p) {
        const BytePattern& pattern = m_patterns[p];
        if (pattern.size() == 0)
            continue;
        const AnchorChoice anchor = anchorOf(pattern);
        const auto offset = static_cast<std::uint32_t>(anchor.offset);
        if (!anchor.pair) {
            for (const std::uint8_t value : valuesMatching(pattern.values[offset], pattern.masks[offset]))
                m_singles[value].push_back({static_cast<std::uint32_t>(p), offset});
            m_hasSingles = true;
            continue;
        }
        placed.push_back({static_cast<std::uint32_t>(p), offset,
                          valuesMatching(pattern.values[offset], pattern.masks[offset]),
                          valuesMatching(pattern.values[offset + 1], pattern.masks[offset + 1])});
    }
    for (const Placed& anchor : placed) {
        for (const std::uint8_t first : anchor.first) {
            for (const std::uint8_t second : anchor.second)
                ++m_pairStart[(first | second << 8) + 1];
        }
    }
    for (std::size_t v = 0; v < kPairValues; ++v)
        m_pairStart[v + 1] += m_pairStart[v];
    m_pairAnchors.resize(m_pairStart[kPairValues]);
    std::vector<std::uint32_t> next(m_pairStart.begin(), m_pairStart.end() - 1);
    for (const Placed& anchor : placed) {
        for (const std::uint8_t first : anchor.first) {
            for (const std::uint8_t second : anchor.second) {
                const unsigned key = first | second << 8;
                m_pairAnchors[next[key]++] = {anchor.pattern, anchor.offset};
                m_pairUsed[key / 64] |= std::uint64_t{1} << (key % 64);
            }
        }
    }
}

void PatternSearch::run(const std::uint8_t* image, std::size_t size, const MatchHandler& onMatch) const
{
    std::vector<char> wanted(m_patterns.size(), 1);
    std::size_t stillWanted = m_patterns.size();
    const auto tell = [&](std::uint32_t pattern, std::size_t start) {
        if (!onMatch(pattern, start)) {
            wanted[pattern] = 0;
            --stillWanted;
        }
    };
    // A pattern anchored at `at`, compared whole where it lies whole in the image.
    const auto tryAnchor = [&](const Anchor anchor, std::size_t at) {
        if (anchor.offset > at || !wanted[anchor.pattern])
            return;
        const std::size_t start = at - anchor.offset;
        const BytePattern& pattern = m_patterns[anchor.pattern];
        if (pattern.size() <= size - start && pattern.matchesAt(image + start))
            tell(anchor.pattern, start);
    };
    const auto trySingles = [&](std::size_t at) {
        for (const Anchor anchor : m_singles[image[at]])
            tryAnchor(anchor, at);
    };
    // The candidates of the pair at `at`: the patterns anchored at its value.
    const auto tryPair = [&](std::size_t at, unsigned key) {
        for (std::uint32_t i = m_pairStart[key]; i < m_pairStart[key + 1]; ++i)
            tryAnchor(m_pairAnchors[i], at);
    };
    const std::uint64_t* used = m_pairUsed.data();
    const auto anchored = [used](unsigned key) { return (used[key >> 6] >> (key & 63) & 1) != 0; };
    const std::size_t pairs = size > 0 ? size - 1 : 0;
    std::size_t at = 0;
    if (!m_hasSingles) {
        // The common case, kept tight: eight pairs from one load, each told by one bit whether any pattern
        // anchors at it.
        // (The pairs are taken from the word as a little-endian processor holds it, as every build's does.)
        static_assert(std::endian::native == std::endian::little);
        constexpr std::size_t kStep = 8;
        for (; at + kStep < pairs + 1 && stillWanted > 0; at += kStep) {
            std::uint64_t word = 0;
            std::memcpy(&word, image + at, sizeof word);
            const std::uint64_t next = image[at + kStep];
            unsigned hits = 0;
            for (unsigned k = 0; k < kStep; ++k) {
                const auto key =
                    static_cast<unsigned>(k + 1 < kStep ? word >> (8 * k) & 0xFFFF : word >> 56 | next << 8);
                hits |= static_cast<unsigned>(anchored(key)) << k;
            }
            for (; hits != 0 && stillWanted > 0; hits &= hits - 1) {
                const auto k = static_cast<unsigned>(std::countr_zero(hits));
                tryPair(at + k, image[at + k] | image[at + k + 1] << 8);
            }
        }
    }
    for (; at < pairs && stillWanted > 0; ++at) {
        if (m_hasSingles)
            trySingles(at);
        const unsigned key = image[at] | image[at + 1] << 8;
        if (anchored(key))
            tryPair(at, key);
    }
    // The last byte has no neighbour after it: only patterns anchored at one byte can have their anchor there.
    if (m_hasSingles && size > 0 && stillWanted > 0)
        trySingles(size - 1);
}

std::vector<PatternMatches> findPatterns(std::span<const BytePattern> patterns, const std::uint8_t* image,
                                         std::size_t size, std::size_t limit)
{
    std::vector<PatternMatches> matches(patterns.size());
    const PatternSearch search(patterns);
    search.run(image, size, [&](std::size_t p, std::size_t start) {
        PatternMatches& found = matches[p];
        const std::int64_t address = static_cast<std::int64_t>(start) + patterns[p].corrector;
        if (address < 0 || address >= static_cast<std::int64_t>(size)) {
            if (found.outside++ == 0)
                found.firstOutsideStart = static_cast<std::uint32_t>(start);
            return true;
        }
        if (limit != 0 && found.addresses.size() == limit) {
            found.cut = true;
            return false;
        }
        found.addresses.push_back(static_cast<std::uint32_t>(address));
        return true;
    });
    return matches;
}

} // namespace dravik::vkp
