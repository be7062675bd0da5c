#pragma once

#include <cstdint>
#include <functional>

#include "LineList.h"
#include "ProgressGauge.h"

namespace dravik::listing {

// The gauge moves and waiting messages are dispatched at every position that is a multiple of this.
inline constexpr std::int32_t kProgressInterval = 10000;
// The last positions of the image that are never examined: positions run from 0 while p < size - kUnexaminedTail.
inline constexpr std::int32_t kUnexaminedTail = 58;

// The patterns of the display set-up and what their lines say after the address.
inline constexpr const char* kPatternALine = ": 4A 3A";
inline constexpr const char* kPatternBLine = ": DC4D484A3D0A DC4D484ACC00";
inline constexpr const char* kPatternCLine = ": DC4D485A3D03 DC4D485ACC00";
inline constexpr const char* kPatternDLine = ": 0D0848C12D06 0D0848C10D06";

// Walks positions 0 .. size - 59 once and appends the patch lines of every pattern found, in order of position.
// At each position that is a multiple of kProgressInterval (0 included) it first sets the gauge's progress to the
// position and then calls dispatchMessages once; it calls neither anywhere else. It only reads the image.
void scanDisplayPatches(const std::uint8_t* image, std::int32_t size, LineList& lines, ProgressGauge& gauge,
                        const std::function<void()>& dispatchMessages);

// Appends the lines of the patterns found at the positions begin <= p < end, in order of position, with no gauge
// and no dispatch. Requires 0 <= begin and end <= size - kUnexaminedTail.
void scanPositions(const std::uint8_t* image, std::int32_t begin, std::int32_t end, LineList& lines);

} // namespace dravik::listing
