#include "DisplayPatchScan.h"
#include "LineText.h"
#include "Listing.h"
#include "ScanKernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace dravik::listing {

namespace {

// Appends "address" + text without a heap allocation of its own: dense images yield millions of lines.
void addPatchLine(LineList& lines, std::uint32_t address, const char* text)
{
    char line[48];
    const int digits = writeAddress(line, address);
    const std::size_t textLength = std::strlen(text);
    std::memcpy(line + digits, text, textLength);
    lines.add(std::string_view(line, static_cast<std::size_t>(digits) + textLength));
}

bool matches(const std::uint8_t* at, const std::uint8_t (&bytes)[6]) { return std::memcmp(at, bytes, 6) == 0; }

constexpr std::uint8_t kPatternB[6] = {0xDC, 0x4D, 0x48, 0x4A, 0x3D, 0x0A};
constexpr std::uint8_t kPatternC[6] = {0xDC, 0x4D, 0x48, 0x5A, 0x3D, 0x03};
constexpr std::uint8_t kPatternD[6] = {0x0D, 0x08, 0x48, 0xC1, 0x2D, 0x06};

// The four tests at one position, in their order. At most one pattern can match: their first bytes are 4A, DC,
// DC and 0D, and B and C differ in their fourth byte.
void testPosition(const std::uint8_t* image, std::int32_t p, LineList& lines)
{
    const std::uint8_t* at = image + p;
    switch (at[0]) {
    case 0x4A:
        // Pattern A: 4A at +0, +4, ..., +28, then B9 AB at +32; the bytes between are not tested.
        for (int k = 1; k < 8; ++k)
            if (at[4 * k] != 0x4A)
                return;
        if (at[32] != 0xB9 || at[33] != 0xAB)
            return;
        for (int k = 0; k < 8; ++k)
            addPatchLine(lines, static_cast<std::uint32_t>(p + 4 * k), kPatternALine);
        return;
    case 0xDC:
        if (matches(at, kPatternB))
            addPatchLine(lines, static_cast<std::uint32_t>(p), kPatternBLine);
        else if (matches(at, kPatternC))
            addPatchLine(lines, static_cast<std::uint32_t>(p), kPatternCLine);
        return;
    case 0x0D:
        if (matches(at, kPatternD))
            addPatchLine(lines, static_cast<std::uint32_t>(p), kPatternDLine);
        return;
    default:
        return;
    }
}

} // namespace

void scanPositionsPortable(const std::uint8_t* image, std::int32_t p, std::int32_t end, LineList& lines)
{
    for (; p < end; ++p)
        testPosition(image, p, lines);
}

#if DRAVIK_SCAN_X86

// A position is a candidate when its first two tested bytes fit one pattern: 4A..4A at +0 and +4 (A), DC 4D (B,
// C) or 0D 08 (D). The candidate masks below take one bit per position of a block; the full tests then run on
// the candidates alone, in order of position. A block may start at any p < end: its loads reach at most
// p + 4 + width - 1 <= p + 35, and p + 58 <= size. Candidates at end or past it are masked off.

namespace {
__attribute__((target("avx2"))) inline __m256i candidateBytes(const std::uint8_t* at)
{
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i b4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
    const __m256i a =
        _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8(0x4A)), _mm256_cmpeq_epi8(b4, _mm256_set1_epi8(0x4A)));
    const __m256i bc = _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8(static_cast<char>(0xDC))),
                                        _mm256_cmpeq_epi8(b1, _mm256_set1_epi8(0x4D)));
    const __m256i d =
        _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8(0x0D)), _mm256_cmpeq_epi8(b1, _mm256_set1_epi8(0x08)));
    return _mm256_or_si256(a, _mm256_or_si256(bc, d));
}

__attribute__((target("avx2"))) inline std::uint64_t bits(__m256i candidates)
{
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(candidates)));
}

__attribute__((target("avx2"))) inline std::uint32_t candidates32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(bits(candidateBytes(at)));
}

__attribute__((target("avx2"))) inline void testCandidates(const std::uint8_t* image, std::int32_t p,
                                                           std::uint64_t mask, LineList& lines)
{
    while (mask != 0) {
        testPosition(image, p + __builtin_ctzll(mask), lines);
        mask &= mask - 1;
    }
}
} // namespace

__attribute__((target("avx2"))) void scanPositionsAvx2(const std::uint8_t* image, std::int32_t p, std::int32_t end,
                                                       LineList& lines)
{
    // Most stretches of an image hold no candidate at all: 128 positions are ruled out with one test.
    while (end - p >= 128) {
        const __m256i c0 = candidateBytes(image + p);
        const __m256i c1 = candidateBytes(image + p + 32);
        const __m256i c2 = candidateBytes(image + p + 64);
        const __m256i c3 = candidateBytes(image + p + 96);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
        if (!_mm256_testz_si256(any, any)) {
            testCandidates(image, p, bits(c0) | (bits(c1) << 32), lines);
            testCandidates(image, p + 64, bits(c2) | (bits(c3) << 32), lines);
        }
        p += 128;
    }
    while (p < end) {
        std::uint64_t mask = candidates32(image + p);
        if (p + 32 < end) // the second half's loads are in bounds only for a position below end
            mask |= std::uint64_t(candidates32(image + p + 32)) << 32;
        const std::int32_t left = end - p;
        if (left < 64)
            mask &= (std::uint64_t(1) << left) - 1u;
        testCandidates(image, p, mask, lines);
        p += 64;
    }
}

__attribute__((target("sse2"))) void scanPositionsSse2(const std::uint8_t* image, std::int32_t p, std::int32_t end,
                                                       LineList& lines)
{
    const __m128i k4A = _mm_set1_epi8(0x4A);
    const __m128i kDC = _mm_set1_epi8(static_cast<char>(0xDC));
    const __m128i k4D = _mm_set1_epi8(0x4D);
    const __m128i k0D = _mm_set1_epi8(0x0D);
    const __m128i k08 = _mm_set1_epi8(0x08);
    while (p < end) {
        const std::uint8_t* at = image + p;
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4));
        const __m128i a = _mm_and_si128(_mm_cmpeq_epi8(b0, k4A), _mm_cmpeq_epi8(b4, k4A));
        const __m128i bc = _mm_and_si128(_mm_cmpeq_epi8(b0, kDC), _mm_cmpeq_epi8(b1, k4D));
        const __m128i d = _mm_and_si128(_mm_cmpeq_epi8(b0, k0D), _mm_cmpeq_epi8(b1, k08));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, _mm_or_si128(bc, d))));
        const std::int32_t left = end - p;
        if (left < 16)
            mask &= (1u << left) - 1u;
        while (mask != 0) {
            testPosition(image, p + __builtin_ctz(mask), lines);
            mask &= mask - 1;
        }
        p += 16;
    }
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

void scanPositions(const std::uint8_t* image, std::int32_t begin, std::int32_t end, LineList& lines)
{
#if DRAVIK_SCAN_X86
    if (haveAvx2())
        scanPositionsAvx2(image, begin, end, lines);
    else
        scanPositionsSse2(image, begin, end, lines);
#else
    scanPositionsPortable(image, begin, end, lines);
#endif
}

void scanDisplayPatches(const std::uint8_t* image, std::int32_t size, LineList& lines, ProgressGauge& gauge,
                        const std::function<void()>& dispatchMessages)
{
    const std::int64_t end = static_cast<std::int64_t>(size) - kUnexaminedTail; // exclusive, signed
    for (std::int64_t chunk = 0; chunk < end; chunk += kProgressInterval) {
        gauge.setProgress(static_cast<std::int32_t>(chunk));
        if (dispatchMessages)
            dispatchMessages();
        const std::int64_t chunkEnd = std::min<std::int64_t>(chunk + kProgressInterval, end);
        scanPositions(image, static_cast<std::int32_t>(chunk), static_cast<std::int32_t>(chunkEnd), lines);
    }
}

} // namespace dravik::listing
