// find_bench: the one-pass search of many patterns against a plain loop that tries every pattern at every
// position, on a firmware-like image.
//
//   cmake --build build/release -j2 --target find_bench
//   build/release/bench/find_bench                                   # all of them, about a minute
//   build/release/bench/find_bench --benchmark_filter=onePass/ --benchmark_repetitions=3
//
// onePass/PATTERNS/MIB    findPatterns over an image of MIB MiB with that many patterns, every match listed
// plainLoop/PATTERNS/MIB  each pattern tried at each position, every match listed
//
// The image is tools/make-fullflash's firmware fill (seed 1) with code of the collection's kind planted in its
// code pages: far calls and jumps (DA/FA ss LL HH), CALLA, pushes and moves. Each pattern is one planted
// snippet, 8 to 16 bytes, with the call targets as ?? as a porter writes them, half of them starting with one or
// two ??, some with a half-byte mask or an offset corrector; a tenth are changed so that they match nothing.
// Not a CTest test: run it by hand.

#include "BytePattern.h"
#include "PatternSearch.h"
#include "Synthetic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using dravik::vkp::BytePattern;

struct Workload {
    std::vector<std::uint8_t> image;
    std::vector<BytePattern> patterns;
};

// One instruction of C166-like code; the target fields of far calls and jumps are marked as open.
void appendInstruction(std::vector<std::uint8_t>& code, std::vector<bool>& open, std::mt19937_64& random)
{
    const auto add = [&](std::uint8_t byte, bool isTarget) {
        code.push_back(byte);
        open.push_back(isTarget);
    };
    const auto any = [&] { return static_cast<std::uint8_t>(random()); };
    switch (random() % 6) {
    case 0: // CALLS seg, addr
    case 1: // JMPS seg, addr
        add(random() % 2 == 0 ? 0xDA : 0xFA, false);
        add(static_cast<std::uint8_t>(random() % 0x100), true);
        add(any(), true);
        add(any(), true);
        break;
    case 2: // CALLA cc, addr
        add(0xCA, false);
        add(0x00, false);
        add(any(), true);
        add(any(), true);
        break;
    case 3: // PUSH Rn
        add(0xEC, false);
        add(static_cast<std::uint8_t>(0xF0 | (random() % 16)), false);
        break;
    case 4: // MOV Rn, Rm
        add(0xF0, false);
        add(any(), false);
        break;
    default: // MOV reg, #data16
        add(0xE6, false);
        add(any(), false);
        add(any(), false);
        add(any(), false);
        break;
    }
}

Workload makeWorkload(std::size_t patternCount, std::size_t size)
{
    Workload work;
    work.image.resize(size);
    std::mt19937_64 random(1);
    dravik::synthetic::fillFirmware(work.image, random);
    std::mt19937_64 choices(21);
    for (std::size_t p = 0; p < patternCount; ++p) {
        std::vector<std::uint8_t> code;
        std::vector<bool> open;
        const std::size_t length = 8 + choices() % 9;
        while (code.size() < length)
            appendInstruction(code, open, choices);
        code.resize(length);
        open.resize(length);
        // At an even offset of a page that holds code, not erased flash or zero fill.
        std::size_t at = 0;
        do
            at = (choices() % (size - length)) & ~std::size_t{1};
        while (work.image[at] == 0xFF || (work.image[at] == 0x00 && work.image[at + 1] == 0x00));
        dravik::synthetic::plantBytes(work.image, at, code);

        BytePattern pattern;
        const std::size_t leading = p % 2 == 0 ? 1 + choices() % 2 : 0;
        for (std::size_t i = 0; i < leading; ++i) {
            pattern.values.push_back(0);
            pattern.masks.push_back(0);
        }
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t mask = open[i] ? 0x00 : choices() % 8 == 0 ? 0x0F : 0xFF;
            pattern.values.push_back(static_cast<std::uint8_t>(code[i] & mask));
            pattern.masks.push_back(mask);
        }
        if (p % 10 == 9)
            pattern.values[leading] ^= pattern.masks[leading] & 0x5A;
        pattern.corrector = p % 3 == 0 ? static_cast<std::int64_t>(leading) : 0;
        work.patterns.push_back(std::move(pattern));
    }
    return work;
}

const Workload& workload(std::size_t patterns, std::size_t mebibytes)
{
    static std::map<std::pair<std::size_t, std::size_t>, Workload> made;
    auto it = made.find({patterns, mebibytes});
    if (it == made.end())
        it = made.emplace(std::pair{patterns, mebibytes}, makeWorkload(patterns, mebibytes << 20)).first;
    return it->second;
}

void onePass(benchmark::State& state)
{
    const Workload& work = workload(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto found = dravik::vkp::findPatterns(work.patterns, work.image.data(), work.image.size(), 0);
        matches = 0;
        for (const auto& one : found)
            matches += one.addresses.size();
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.image.size()));
    state.counters["matches"] = static_cast<double>(matches);
}

void plainLoop(benchmark::State& state)
{
    const Workload& work = workload(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::size_t matches = 0;
    for (auto _ : state) {
        std::vector<std::vector<std::uint32_t>> found(work.patterns.size());
        for (std::size_t p = 0; p < work.patterns.size(); ++p) {
            const BytePattern& pattern = work.patterns[p];
            for (std::size_t at = 0; at + pattern.size() <= work.image.size(); ++at) {
                if (pattern.matchesAt(work.image.data() + at))
                    found[p].push_back(static_cast<std::uint32_t>(at));
            }
        }
        matches = 0;
        for (const auto& one : found)
            matches += one.size();
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.image.size()));
    state.counters["matches"] = static_cast<double>(matches);
}

} // namespace

BENCHMARK(onePass)
    ->ArgNames({"patterns", "MiB"})
    ->Args({1, 16})
    ->Args({10, 16})
    ->Args({100, 16})
    ->Args({1000, 16})
    ->Args({100, 4})
    ->Args({100, 64})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(plainLoop)->ArgNames({"patterns", "MiB"})->Args({10, 16})->Args({100, 16})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
