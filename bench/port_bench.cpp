// dravik-patch port's core on two generated 16 MiB firmware images of C166-like code (the tests' generator,
// the space past its regions filled with code too, so that every scan has work): a hook into a cave that calls
// two functions and jumps back, and a constant change in a function that stays.
//
//   cmake --build build/release --target port_bench && build/release/bench/port_bench

#include "C166Firmware.h"

#include "PatchPort.h"

#include <benchmark/benchmark.h>

namespace {

using namespace dravik::test::c166fw;
using dravik::vkp::Patch;

constexpr std::size_t kBenchImageSize = 0x1000000;

Firmware filledFirmware(const Layout& layout, std::uint8_t version)
{
    Firmware fw = makeFirmware(layout, version, kBenchImageSize);
    Sequence code(3);
    for (std::size_t at = 0x100000; at < kBenchImageSize;) {
        const Bytes instruction = plainInstruction(code);
        for (std::size_t k = 0; k < instruction.size() && at < kBenchImageSize; ++k)
            fw.image[at++] = instruction[k];
    }
    return fw;
}

struct Pair {
    Firmware from = filledFirmware({}, 24);
    Firmware image = filledFirmware({5, 0x40, 25, 0x60, true}, 25);
};

const Pair& pair()
{
    static const Pair images;
    return images;
}

void portHookAndCave(benchmark::State& state)
{
    const Firmware& a = pair().from;
    const std::size_t hook = a.at[8] + 4;
    const Bytes replaced = slice(a.image, hook, 4);
    const std::size_t cave = kFreeArea + 0x100;
    const Bytes code = concat({{0x88, 0x60},
                               calls(a.base() + static_cast<std::uint32_t>(a.at[3])),
                               calls(a.base() + static_cast<std::uint32_t>(a.at[31])),
                               replaced,
                               jmps(a.base() + static_cast<std::uint32_t>(hook + 4))});
    Patch patch;
    patch.addRecord(static_cast<std::uint32_t>(hook), replaced, true,
                    jmps(a.base() + static_cast<std::uint32_t>(cave)));
    patch.addRecord(static_cast<std::uint32_t>(cave), Bytes(code.size(), 0xFF), true, code);
    for (auto _ : state) {
        const auto report = dravik::vkp::portPatch(patch, a.image.data(), a.image.size(), pair().image.image.data(),
                                                   pair().image.image.size());
        benchmark::DoNotOptimize(report.verdict);
    }
}
BENCHMARK(portHookAndCave)->Unit(benchmark::kMillisecond);

void portConstantInPlace(benchmark::State& state)
{
    const Firmware& a = pair().from;
    const std::size_t at = a.at[2] + 2;
    Patch patch;
    patch.addRecord(static_cast<std::uint32_t>(at), slice(a.image, at, 2), true, Bytes{0x34, 0x12});
    for (auto _ : state) {
        const auto report = dravik::vkp::portPatch(patch, a.image.data(), a.image.size(), pair().image.image.data(),
                                                   pair().image.image.size());
        benchmark::DoNotOptimize(report.verdict);
    }
}
BENCHMARK(portConstantInPlace)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
