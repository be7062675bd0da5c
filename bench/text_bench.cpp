// text_bench: how fast base's text rules convert, for the large texts that go through them (a survey's table or a
// patch's text to a Windows console or window, a patch collection's titles).
//
//   cmake -S . -B build-bench -DDRAVIK_BUILD_GUI=OFF && cmake --build build-bench -j2 --target text_bench
//   build-bench/bench/text_bench --benchmark_repetitions=5
//
// utf16/KIND      utf16FromUtf8 of 16 MiB of text (bytes/s are of UTF-8): ascii is listing-like text, mixed has a
//                 German, a Russian and a euro word in every line, as a survey of the collections does
// utf8/KIND       utf8FromUtf16 of the same text back
// windows1251     windows1251FromUtf8 of the mixed text, as a bundle's titles are written
//
// Not a CTest test: run it by hand.

#include "UnicodeText.h"
#include "Windows1251.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace dravik;

namespace {

constexpr std::size_t kTextSize = 16u << 20;

std::string textOf(const char* line)
{
    std::string text;
    while (text.size() < kTextSize)
        text += line;
    return text;
}

const std::string& asciiText()
{
    static const std::string text = textOf("0A1B2C: DC4D484A3D0A DC4D484ACC00 ; C55v24 invert display\r\n");
    return text;
}

const std::string& mixedText()
{
    static const std::string text = textOf(
        "C55v24\tf\xC3\xBCr 5 \xE2\x82\xAC\t\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0\t"
        "applied\r\n");
    return text;
}

const std::string& textOfKind(int kind) { return kind == 0 ? asciiText() : mixedText(); }

void utf16(benchmark::State& state)
{
    const std::string& text = textOfKind(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(utf16FromUtf8(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void utf8(benchmark::State& state)
{
    const std::string& text = textOfKind(static_cast<int>(state.range(0)));
    const std::u16string wide = utf16FromUtf8(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8FromUtf16(wide));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void windows1251(benchmark::State& state)
{
    const std::string& text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(windows1251FromUtf8(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(utf16)->Name("utf16/ascii")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(utf16)->Name("utf16/mixed")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(utf8)->Name("utf8/ascii")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(utf8)->Name("utf8/mixed")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(windows1251)->Name("windows1251")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
