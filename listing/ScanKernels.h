#pragma once

// The scan's inner loops, one per instruction set; scanPositions picks the best one the processor has. Each
// appends the lines of the positions begin <= p < end in order, and requires end <= size - kUnexaminedTail.
// Declared here so that the tests can hold every kernel against the same cases.

#include <cstdint>

#include "LineList.h"

#if defined(__x86_64__) || defined(__i386__)
#define DRAVIK_SCAN_X86 1
#else
#define DRAVIK_SCAN_X86 0
#endif

namespace dravik::listing {

void scanPositionsPortable(const std::uint8_t* image, std::int32_t begin, std::int32_t end, LineList& lines);
#if DRAVIK_SCAN_X86
void scanPositionsSse2(const std::uint8_t* image, std::int32_t begin, std::int32_t end, LineList& lines);
void scanPositionsAvx2(const std::uint8_t* image, std::int32_t begin, std::int32_t end, LineList& lines);
bool haveAvx2();
#endif

} // namespace dravik::listing
