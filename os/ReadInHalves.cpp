#include "ReadInHalves.h"

#include "HelperThread.h"

namespace dravik::os {

bool readInHalves(std::size_t total, std::size_t alignment,
                  const std::function<bool(std::size_t, std::size_t)>& readRange)
{
    if (total < kParallelReadSize)
        return readRange(0, total);
    const std::size_t half = total / 2 / alignment * alignment;
    bool secondHalfRead = false;
    HelperThread second([&] { secondHalfRead = readRange(half, total); });
    if (!second.started())
        return readRange(0, total);
    const bool firstHalfRead = readRange(0, half);
    second.join();
    return firstHalfRead && secondHalfRead;
}

} // namespace dravik::os
