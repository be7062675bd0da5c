// libFuzzer harness for find's pattern language and its one-pass search. Each line of the input is a pattern;
// the promises:
//   - a pattern that parses has values only inside its masks and a byte that is not ??;
//   - an error names a column inside the text (0 only for the pattern as a whole) and a message;
//   - the one pass finds exactly what every pattern tried at every position of a small fixed image finds, and
//     findPatterns lists the same, corrected, within the image.
// A broken promise aborts with a message, which libFuzzer reports as a crash with its input.
//
//   build/fuzz/fuzz/pattern_fuzzer -max_total_time=60 tests/fuzz-corpus/pattern

#define FUZZ_HARNESS "pattern_fuzzer"
#include "FuzzExpect.h"

#include "BytePattern.h"
#include "PatternSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

using namespace dravik::vkp;

namespace {

constexpr std::size_t kImageSize = 2048;

// Code-like bytes, erased flash and zero fill, so that patterns of any kind find something.
const std::vector<std::uint8_t>& fixedImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(kImageSize);
        std::uint32_t state = 0x2F1000;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            state = state * 1664525 + 1013904223;
            bytes[i] = i % 512 < 64 ? 0xFF : i % 512 < 96 ? 0x00 : static_cast<std::uint8_t>(state >> 28);
        }
        return bytes;
    }();
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<BytePattern> patterns;
    for (std::size_t start = 0; start <= input.size() && patterns.size() < 64;) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view text = input.substr(start, end - start);
        start = end + 1;
        auto parsed = parseBytePattern(text);
        if (const auto* error = std::get_if<PatternError>(&parsed)) {
            FUZZ_EXPECT(!error->message.empty());
            FUZZ_EXPECT(error->column <= text.size());
            continue;
        }
        const BytePattern& pattern = std::get<BytePattern>(parsed);
        FUZZ_EXPECT(pattern.values.size() == pattern.masks.size());
        FUZZ_EXPECT(pattern.hasFixedBits());
        for (std::size_t i = 0; i < pattern.size(); ++i)
            FUZZ_EXPECT((pattern.values[i] & ~pattern.masks[i]) == 0);
        patterns.push_back(pattern);
    }

    const std::vector<std::uint8_t>& image = fixedImage();
    std::vector<std::vector<std::size_t>> found(patterns.size());
    PatternSearch(patterns).run(image.data(), image.size(), [&](std::size_t p, std::size_t start) {
        FUZZ_EXPECT(p < patterns.size());
        FUZZ_EXPECT(found[p].empty() || found[p].back() < start);
        found[p].push_back(start);
        return true;
    });
    const std::vector<PatternMatches> listed = findPatterns(patterns, image.data(), image.size(), 0);
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        std::vector<std::size_t> plain;
        std::vector<std::uint32_t> corrected;
        for (std::size_t at = 0; at + patterns[p].size() <= image.size(); ++at) {
            if (!patterns[p].matchesAt(image.data() + at))
                continue;
            plain.push_back(at);
            const std::int64_t address = static_cast<std::int64_t>(at) + patterns[p].corrector;
            if (address >= 0 && address < static_cast<std::int64_t>(image.size()))
                corrected.push_back(static_cast<std::uint32_t>(address));
        }
        FUZZ_EXPECT(found[p] == plain);
        FUZZ_EXPECT(listed[p].addresses == corrected);
        FUZZ_EXPECT(listed[p].outside == plain.size() - corrected.size());
        FUZZ_EXPECT(!listed[p].cut);
    }
    return 0;
}
