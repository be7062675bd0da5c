#pragma once

#include <cstddef>
#include <functional>

namespace dravik::os {

// From this size on an image is read by two threads: most of a large read's cost is the system filling fresh
// pages, and two cores do that about twice as fast.
inline constexpr std::size_t kParallelReadSize = std::size_t(16) << 20;

// Reads the bytes [0, total) with readRange(begin, end), which reads [begin, end) to the same offsets and tells
// whether it got them all. From kParallelReadSize on, the upper half (from the middle, rounded down to a
// multiple of alignment) is read on a second thread; where no thread can be started (a process limit, no address
// space for its stack) the calling thread reads it all. True when every byte was read.
bool readInHalves(std::size_t total, std::size_t alignment,
                  const std::function<bool(std::size_t, std::size_t)>& readRange);

} // namespace dravik::os
