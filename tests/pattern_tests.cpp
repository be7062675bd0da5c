// The pattern language of find and its one-pass search of many patterns: the parser's tokens, separators,
// correctors and errors row by row, and the search against a plain every-pattern-at-every-position loop.

#include "BytePattern.h"
#include "PatternSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace dravik::vkp;

namespace {

using Bytes = std::vector<std::uint8_t>;

BytePattern parsed(const std::string& text)
{
    auto result = parseBytePattern(text);
    if (const auto* error = std::get_if<PatternError>(&result)) {
        ADD_FAILURE() << text << ": column " << error->column << ": " << error->message;
        return {};
    }
    return std::get<BytePattern>(result);
}

// Every start at which the pattern matches, tried at every position: what the search must agree with.
std::vector<std::size_t> plainSearch(const BytePattern& pattern, const Bytes& image)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + pattern.size() <= image.size(); ++at) {
        if (pattern.matchesAt(image.data() + at))
            starts.push_back(at);
    }
    return starts;
}

std::vector<std::vector<std::size_t>> searched(const std::vector<BytePattern>& patterns, const Bytes& image)
{
    std::vector<std::vector<std::size_t>> starts(patterns.size());
    PatternSearch(patterns).run(image.data(), image.size(), [&](std::size_t p, std::size_t start) {
        starts[p].push_back(start);
        return true;
    });
    return starts;
}

} // namespace

TEST(BytePattern, ReadsEveryTokenKindAndSeparator)
{
    const struct {
        const char* text;
        Bytes values;
        Bytes masks;
        std::int64_t corrector;
    } cases[] = {
        {"4A", {0x4A}, {0xFF}, 0},
        {"da 9f", {0xDA, 0x9F}, {0xFF, 0xFF}, 0},
        {"DA ?? 02", {0xDA, 0x00, 0x02}, {0xFF, 0x00, 0xFF}, 0},
        {"4? ?A", {0x40, 0x0A}, {0xF0, 0x0F}, 0},
        {"[1111....]", {0xF0}, {0xF0}, 0},
        {"[0.1.0.1.] 4A", {0x22, 0x4A}, {0xAA, 0xFF}, 0},
        {"DA??0222", {0xDA, 0x00, 0x02, 0x22}, {0xFF, 0x00, 0xFF, 0xFF}, 0},
        {"DA,92, 02 ,\t22", {0xDA, 0x92, 0x02, 0x22}, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"  DA[1.......]4?  ", {0xDA, 0x80, 0x40}, {0xFF, 0x80, 0xF0}, 0},
        {"?? ?? F0 6C", {0x00, 0x00, 0xF0, 0x6C}, {0x00, 0x00, 0xFF, 0xFF}, 0},
        {"DA 92 + 20", {0xDA, 0x92}, {0xFF, 0xFF}, 0x20},
        {"DA92-0x4", {0xDA, 0x92}, {0xFF, 0xFF}, -4},
        {"DA +0X1f ", {0xDA}, {0xFF}, 0x1F},
        {"DA,-  10", {0xDA}, {0xFF}, -0x10},
        {"DA +FFFFFFFF", {0xDA}, {0xFF}, 0xFFFFFFFF},
        {"DA -0", {0xDA}, {0xFF}, 0},
    };
    for (const auto& c : cases) {
        const BytePattern pattern = parsed(c.text);
        EXPECT_EQ(pattern.values, c.values) << c.text;
        EXPECT_EQ(pattern.masks, c.masks) << c.text;
        EXPECT_EQ(pattern.corrector, c.corrector) << c.text;
    }
}

TEST(BytePattern, NamesTheFirstWrongTokenAndItsColumn)
{
    const struct {
        const char* text;
        std::size_t column;
        const char* message;
    } cases[] = {
        {"DA 92 G4", 7, "'G4' is not a hex byte"},
        {"DAG4", 3, "'G4' is not a hex byte"},
        {"0x12", 1, "'0x' is not a hex byte"},
        {"DA 9 22", 4, "'9' is not a hex byte: a byte takes two digits"},
        {"4A5", 3, "'5' is not a hex byte: a byte takes two digits"},
        {"DA \xC3\xA9"
         "1",
         4,
         "'\xC3\xA9"
         "1' is not a hex byte"},
        {"DA [1111...]", 4, "'[1111...]' is not a bit mask: it takes eight of 0, 1 and . between [ and ]"},
        {"[11112...]", 1, "'[11112...]' is not a bit mask: it takes eight of 0, 1 and . between [ and ]"},
        {"DA [1111", 4, "'[1111' is not a bit mask: it takes eight of 0, 1 and . between [ and ]"},
        {"DA +", 4, "'+' needs a hex number after it"},
        {"DA - 0x", 4, "'- 0x' needs a hex number after it"},
        {"DA +123456789", 4, "'+123456789' is too large for an offset corrector: at most 8 hex digits"},
        {"DA -0x12345678123456781234", 4,
         "'-0x12345678123456781234' is too large for an offset corrector: at most 8 hex digits"},
        {"DA + 4 5", 8, "'5' after the offset corrector: the corrector ends the pattern"},
        {"DA +4, 22", 6, "', 22' after the offset corrector: the corrector ends the pattern"},
        {"DA +4h", 6, "'h' after the offset corrector: the corrector ends the pattern"},
        {"DA\n22", 3, "'\n2' is not a hex byte"},
        {"", 0, "a pattern needs at least one byte that is not ??"},
        {"?? ??", 0, "a pattern needs at least one byte that is not ??"},
        {"[........] ??", 0, "a pattern needs at least one byte that is not ??"},
        {"+4", 0, "a pattern needs at least one byte that is not ??"},
        {" , ", 0, "a pattern needs at least one byte that is not ??"},
    };
    for (const auto& c : cases) {
        const auto result = parseBytePattern(c.text);
        const auto* error = std::get_if<PatternError>(&result);
        ASSERT_NE(error, nullptr) << c.text;
        EXPECT_EQ(error->column, c.column) << c.text;
        EXPECT_EQ(error->message, c.message) << c.text;
    }
}

TEST(PatternSearch, FindsOverlappingMatchesMasksAndTheLastBytes)
{
    const Bytes image = {0xAA, 0xAA, 0xAA, 0xAA, 0x12, 0x34, 0x56, 0xDA, 0x92, 0x02, 0x22, 0x4F, 0x6C};
    const struct {
        const char* pattern;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"AA AA", {0, 1, 2}},
        {"AA", {0, 1, 2, 3}},
        {"6C", {12}},
        {"4F 6C", {11}},
        {"?? 6C", {11}},
        {"?F", {11}},
        {"?F ??", {11}},
        {"?? ?C", {11}},
        {"?? ?? ?? ?C", {9}},
        {"22 4F 6C ??", {}},
        {"DA ?? 02 22", {7}},
        {"[1.1.1.1.]", {0, 1, 2, 3}},
        {"[0101....] ?? [1001....]", {6}},
        {"?? ?? 12", {2}},
        {"?? ?? ?? ?? ?? 12", {}},
        {"AA AA AA AA 12 34 56 DA 92 02 22 4F 6C", {0}},
        {"AA AA AA AA 12 34 56 DA 92 02 22 4F 6C ??", {}},
    };
    std::vector<BytePattern> patterns;
    for (const auto& c : cases)
        patterns.push_back(parsed(c.pattern));
    const auto starts = searched(patterns, image);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(starts[i], cases[i].starts) << cases[i].pattern;
}

// Many patterns of the collection's kind (most taken from the image with some bytes left open, many starting
// with ??, some of one byte, some of bits) on random and on fill-heavy images: one pass finds what the plain
// loop finds.
TEST(PatternSearch, AgreesWithThePlainLoopOnRandomImages)
{
    std::mt19937 random(21);
    for (int round = 0; round < 9; ++round) {
        Bytes image(20000 + round * 3001);
        const bool fillHeavy = round % 2 == 1;
        for (std::uint8_t& b : image) {
            const unsigned r = random() % 16;
            b = fillHeavy && r < 5 ? (r < 3 ? 0xFF : 0x00)
                                   : static_cast<std::uint8_t>(random() % (round < 2 ? 4 : 256));
        }
        std::vector<BytePattern> patterns;
        for (int p = 0; p < 120; ++p) {
            BytePattern pattern;
            // Rounds without patterns of one byte take the search's fast way through the image.
            const std::size_t size = (round % 3 == 0 ? 1 : 2) + random() % 12;
            const std::size_t from = random() % (image.size() - size + 1);
            for (std::size_t i = 0; i < size; ++i) {
                const unsigned kind = random() % 8;
                const std::uint8_t mask = kind == 0 || (i == 0 && p % 3 == 0) ? 0x00
                                          : kind == 1                         ? 0xF0
                                          : kind == 2                         ? 0x0F
                                          : kind == 3                         ? static_cast<std::uint8_t>(random())
                                                                              : 0xFF;
                const std::uint8_t source = p % 5 == 0 ? static_cast<std::uint8_t>(random()) : image[from + i];
                pattern.values.push_back(static_cast<std::uint8_t>(source & mask));
                pattern.masks.push_back(mask);
            }
            if (!pattern.hasFixedBits()) {
                pattern.values.back() = image[from + size - 1];
                pattern.masks.back() = 0xFF;
            }
            patterns.push_back(pattern);
        }
        const auto starts = searched(patterns, image);
        for (std::size_t p = 0; p < patterns.size(); ++p)
            ASSERT_EQ(starts[p], plainSearch(patterns[p], image)) << "round " << round << ", pattern " << p;
    }
}

TEST(PatternSearch, LimitCorrectorAndEarlyEnd)
{
    const Bytes image = {0x4A, 0x00, 0x4A, 0x00, 0x4A, 0x00, 0x4A, 0x01};
    const std::vector<BytePattern> patterns = {parsed("4A 00"), parsed("4A -1"), parsed("4A + 2"), parsed("01 -7"),
                                               parsed("4A 02")};
    const auto limited = findPatterns(patterns, image.data(), image.size(), 2);
    EXPECT_EQ(limited[0].addresses, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_TRUE(limited[0].cut);
    // The match at 0 corrected by -1 lies before the image: not listed, and not counted against the limit.
    EXPECT_EQ(limited[1].addresses, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(limited[1].outside, 1u);
    EXPECT_EQ(limited[1].firstOutsideStart, 0u);
    EXPECT_TRUE(limited[1].cut);
    const auto all = findPatterns(patterns, image.data(), image.size(), 0);
    EXPECT_EQ(all[0].addresses, (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_FALSE(all[0].cut);
    // +2 takes the last match (at 6) to 8, one past the image's end.
    EXPECT_EQ(all[2].addresses, (std::vector<std::uint32_t>{2, 4, 6}));
    EXPECT_EQ(all[2].outside, 1u);
    EXPECT_EQ(all[2].firstOutsideStart, 6u);
    EXPECT_EQ(all[3].addresses, (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(all[4].addresses.empty());
    EXPECT_EQ(all[4].outside, 0u);

    // A handler that wants no more of a pattern hears no more of it; once none is wanted the pass ends.
    std::vector<std::size_t> told;
    PatternSearch(patterns).run(image.data(), image.size(), [&](std::size_t p, std::size_t start) {
        told.push_back(p * 100 + start);
        return false;
    });
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::size_t>{0, 100, 200, 307}));
}
