// vkp_bench: how fast the .vkp library parses, checks, applies and diffs.
//
//   cmake -S . -B build-bench -DDRAVIK_BUILD_GUI=OFF && cmake --build build-bench -j2 --target vkp_bench
//   build-bench/bench/vkp_bench
//   build-bench/bench/vkp_bench --benchmark_filter=parse/ --benchmark_repetitions=5
//
// parse/listing/MiB  parsePatch on a listing like Dravik's of 1 or 64 MiB: the header, then "ADDRESS: OLD NEW"
//                    lines of six-byte records in ascending order (bytes/s are of text)
// parse/mixed        the same size of text with every kind of item, comments, pragmas and offsets
// show               showText of the listing's patch (bytes/s are of text written)
// check/RECORDS      checkPatch of a listing-like patch against a 32 MiB image; RECORDS records (the
//                    first sized as the invert-display listing, the second one record per 64 bytes); overlap
//                    has records that share bytes, played through the copy
// apply/RECORDS      applyPatch of the same into the 32 MiB image
// diff/DIFFERENCES   diffText of two 32 MiB images DIFFERENCES single bytes apart (bytes/s are of image)
//
// Not a CTest test: run it by hand.

#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpDiff.h"
#include "VkpParser.h"
#include "VkpShow.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace dravik::vkp;

namespace {

constexpr std::size_t kImageSize = 32u << 20;
constexpr std::size_t kTextSize = 64u << 20;

const char kHeader[] =
    "; ## Tolmera ##\r\n; www.tolmera.example\r\n; \r\n"
    "; if you want to support me buy your GSM_Stuff here:\r\n; www.gsm-stuff.example\r\n; \r\n"
    "; Invert Display Patch\r\n; \r\n; C55, v38\r\n\r\n";

const std::vector<std::uint8_t>& image()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kImageSize);
        std::mt19937 random(32);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(random());
        return b;
    }();
    return bytes;
}

void appendHex(std::string& out, const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
}

// Records of six bytes, `step` bytes apart, OLD from the image, NEW its bytes with the first
// changed: the shape of the invert-display listing.
std::string listingText(std::size_t records, std::size_t step, std::size_t textLimit = 0)
{
    const auto& bytes = image();
    std::string text = kHeader;
    char head[16];
    for (std::size_t r = 0; r < records || (textLimit != 0 && text.size() < textLimit); ++r) {
        const std::size_t address = (64 + r * step) % (kImageSize - 8);
        std::snprintf(head, sizeof head, "%06zX: ", address);
        text += head;
        appendHex(text, bytes.data() + address, 6);
        text += ' ';
        std::uint8_t fresh[6];
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(address),
                  bytes.begin() + static_cast<std::ptrdiff_t>(address + 6), fresh);
        fresh[0] ^= 0x5A;
        appendHex(text, fresh, 6);
        text += "\r\n";
    }
    return text;
}

// The same size of text with every kind of item, and comments, pragmas and offsets between the records.
std::string mixedText(std::size_t limit)
{
    const char* const lines[] = {
        "; a comment line\r\n",
        "+1000\r\n",
        "0x2F1000: 0x4A3A,0n10101010,0x55 0i16000,'Z'\r\n",
        "4A0010: DC4D484A3D0A DC4D484ACC00 ; trailing comment\r\n",
        "/* a block */ 4A2000: \"ab\\x41\\n\",0i-00005 '\\u0410\\u0411' // and more\r\n",
        "#pragma enable old_equal_ff\r\n",
        "C00004: 0D0848C12D06\r\n",
        "#pragma disable old_equal_ff\r\n",
        "C00010: 0D08,48C1,2D06 \\\r\n  0D08,48C1,0D06\r\n",
        "+0\r\n",
    };
    std::string text = kHeader;
    while (text.size() < limit)
        for (const char* line : lines)
            text += line;
    return text;
}

const std::string& listing()
{
    static const std::string text = listingText(0, 40, kTextSize);
    return text;
}

// The first `size` bytes of the listing, cut after a line end.
std::string listingPrefix(std::size_t size)
{
    const std::string& text = listing();
    const std::size_t end = text.find('\n', size);
    return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

void parseBenchmark(benchmark::State& state, const std::string& text)
{
    std::size_t records = 0;
    for (auto _ : state) {
        const ParseResult result = parsePatch(text);
        if (!result.ok())
            state.SkipWithError("the benchmark's text does not parse");
        records = result.patch.size();
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["records"] = static_cast<double>(records);
}

// Argument: the text's size in MiB.
void BM_ParseListing(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    if (size >= listing().size()) {
        parseBenchmark(state, listing());
        return;
    }
    parseBenchmark(state, listingPrefix(size));
}

void BM_ParseMixed(benchmark::State& state)
{
    static const std::string text = mixedText(kTextSize);
    parseBenchmark(state, text);
}

void BM_Show(benchmark::State& state)
{
    const ParseResult parsed = parsePatch(listing());
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = showText(parsed.patch);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Arguments: records, their step in bytes.
void BM_Check(benchmark::State& state)
{
    const ParseResult parsed =
        parsePatch(listingText(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))));
    const auto& bytes = image();
    for (auto _ : state) {
        const CheckReport report = checkPatch(parsed.patch, bytes.data(), bytes.size());
        if (report.verdict() != CheckVerdict::Applies)
            state.SkipWithError("the benchmark's patch does not apply");
        benchmark::DoNotOptimize(report.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * parsed.patch.size()));
}

void BM_Apply(benchmark::State& state)
{
    const ParseResult parsed =
        parsePatch(listingText(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))));
    std::vector<std::uint8_t> bytes = image();
    for (auto _ : state) {
        const ApplyResult result = applyPatch(parsed.patch, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result.written);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * parsed.patch.size()));
}

void BM_Diff(benchmark::State& state)
{
    const auto& original = image();
    std::vector<std::uint8_t> changed = original;
    const std::size_t differences = static_cast<std::size_t>(state.range(0));
    for (std::size_t k = 0; k < differences; ++k)
        changed[(k * 2654435761u + 12345) % changed.size()] ^= 0xFF;
    std::size_t records = 0;
    for (auto _ : state) {
        const DiffResult diff = diffText(original.data(), original.size(), changed.data(), changed.size(), "a", "b");
        records = diff.records;
        benchmark::DoNotOptimize(diff.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
    state.counters["records"] = static_cast<double>(records);
}

} // namespace

BENCHMARK(BM_ParseListing)->Name("parse/listing")->Arg(1)->Arg(64)->ArgNames({"MiB"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMixed)->Name("parse/mixed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show)->Name("show")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)
    ->Name("check")
    ->Args({4, 0x100000})
    ->Args({500000, 64})
    ->Args({500000, 3})
    ->ArgNames({"records", "step"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply)
    ->Name("apply")
    ->Args({4, 0x100000})
    ->Args({500000, 64})
    ->ArgNames({"records", "step"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diff)
    ->Name("diff")
    ->Arg(0)
    ->Arg(100)
    ->Arg(100000)
    ->ArgNames({"differences"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
