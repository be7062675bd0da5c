// scan_bench: how fast the display-patch scan and the whole open command run, in bytes of image a second.
//
//   cmake -S . -B build-bench -DDRAVIK_BUILD_GUI=OFF && cmake --build build-bench -j2 --target scan_bench
//   build-bench/bench/scan_bench                      # all of them, under a minute
//   build-bench/bench/scan_bench --benchmark_filter=scan/  --benchmark_repetitions=5
//
// scan/FILL/SIZE     scanDisplayPatches on an image held in memory (lines discarded, a NullGauge, no dispatch)
// open/FILL/SIZE     runOpenCommand on a file (in the page cache): the read into a fresh buffer with its page
//                    faults, the identification and the scan
// load/FILL/SIZE     os::readImageFile alone, to tell the read from the scan in the open command's cost
// floor/FILL/SIZE    one read of every byte of the image in memory, the most a scan could hope for
//
// FILL is random (uniform bytes) or firmware (erased, zero and code-like 4 KiB pages), generated here exactly as
// tools/make-fullflash generates them with its default seed. The files live in a temporary folder that is
// removed at the end. Not a CTest test: run it by hand.

#include "DisplayPatchScan.h"
#include "FullflashImage.h"
#include "ImageFile.h"
#include "LineList.h"
#include "OpenCommand.h"
#include "ProgressGauge.h"
#include "Synthetic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A listing that keeps only the count of its lines (the open command deletes lines by index).
class DiscardedLines final : public dravik::LineList {
public:
    void clear() override { m_count = 0; }
    void add(std::string_view line) override
    {
        ++m_count;
        m_bytes += line.size();
    }
    void deleteAt(int index) override
    {
        if (index < 0 || index >= m_count)
            throw std::out_of_range("deleteAt");
        --m_count;
    }
    int count() const override { return m_count; }
    std::uint64_t bytes() const { return m_bytes; }

private:
    int m_count = 0;
    std::uint64_t m_bytes = 0;
};

enum class Fill { Random, Firmware };

const char* fillName(Fill fill) { return fill == Fill::Random ? "random" : "firmware"; }

// The bytes of `make-fullflash OUT --size SIZE --fill random|firmware` (seed 1, no signature, nothing planted).
std::vector<std::uint8_t> generate(Fill fill, std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    std::mt19937_64 random(1);
    if (fill == Fill::Random)
        dravik::synthetic::fillRandom(image, random);
    else
        dravik::synthetic::fillFirmware(image, random);
    return image;
}

std::filesystem::path g_tempDir;

using Key = std::pair<Fill, std::size_t>;

// Each image is made once, the first time a benchmark asks for it (outside the timed part).
const dravik::FullflashImage& imageInMemory(Fill fill, std::size_t size)
{
    static std::map<Key, dravik::FullflashImage> images;
    auto it = images.find({fill, size});
    if (it == images.end()) {
        const std::vector<std::uint8_t> bytes = generate(fill, size);
        it = images.emplace(Key{fill, size}, dravik::FullflashImage::fromBytes(bytes.data(), bytes.size())).first;
    }
    return it->second;
}

const std::string& imageFile(Fill fill, std::size_t size)
{
    static std::map<Key, std::string> files;
    auto it = files.find({fill, size});
    if (it == files.end()) {
        const std::string path =
            (g_tempDir / (std::string(fillName(fill)) + "-" + std::to_string(size >> 20) + "M.bin")).string();
        const dravik::FullflashImage& image = imageInMemory(fill, size);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), image.size());
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + path);
        it = files.emplace(Key{fill, size}, path).first;
    }
    return it->second;
}

const std::function<void()> kNoDispatch;

void scanInMemory(benchmark::State& state, Fill fill, std::size_t size)
{
    const dravik::FullflashImage& image = imageInMemory(fill, size);
    dravik::NullGauge gauge;
    DiscardedLines lines;
    for (auto _ : state) {
        lines.clear();
        dravik::listing::scanDisplayPatches(image.data(), image.size(), lines, gauge, kNoDispatch);
        benchmark::DoNotOptimize(lines.count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
    state.counters["lines"] = lines.count();
}

void openFromFile(benchmark::State& state, Fill fill, std::size_t size)
{
    const std::string& path = imageFile(fill, size);
    dravik::NullGauge gauge;
    DiscardedLines lines;
    for (auto _ : state) {
        dravik::listing::runOpenCommand([&] { return dravik::os::readImageFile(path); }, lines, gauge, kNoDispatch);
        benchmark::DoNotOptimize(lines.count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["lines"] = lines.count();
}

void loadFromFile(benchmark::State& state, Fill fill, std::size_t size)
{
    const std::string& path = imageFile(fill, size);
    for (auto _ : state) {
        const dravik::FullflashImage image = dravik::os::readImageFile(path);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void readFloor(benchmark::State& state, Fill fill, std::size_t size)
{
    const dravik::FullflashImage& image = imageInMemory(fill, size);
    const std::size_t words = static_cast<std::size_t>(image.size()) / 8;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, image.data() + 8 * i, 8);
            sum ^= word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
}

struct TempDir {
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dravik-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        g_tempDir = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(g_tempDir, ignored);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const TempDir tempDir;

    constexpr std::size_t kMiB = std::size_t(1) << 20;
    const Fill fills[] = {Fill::Random, Fill::Firmware};
    // 64 MiB lies between: it tells a cost that grows with the size from the caches holding the smaller image.
    const std::size_t sizes[] = {16 * kMiB, 64 * kMiB, 256 * kMiB};
    struct Kind {
        const char* name;
        void (*run)(benchmark::State&, Fill, std::size_t);
    };
    const Kind kinds[] = {{"scan", scanInMemory}, {"open", openFromFile}, {"load", loadFromFile}, {"floor", readFloor}};
    for (const Kind& kind : kinds) {
        for (const Fill fill : fills) {
            for (const std::size_t size : sizes) {
                const std::string name =
                    std::string(kind.name) + "/" + fillName(fill) + "/" + std::to_string(size / kMiB) + "MiB";
                // The warm-up runs untimed first: the first touch of fresh memory on a VM can be slow.
                benchmark::RegisterBenchmark(name.c_str(), kind.run, fill, size)
                    ->Unit(benchmark::kMillisecond)
                    ->MinWarmUpTime(0.2)
                    ->MinTime(size > 16 * kMiB ? 1.0 : 0.5)
                    ->UseRealTime();
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
