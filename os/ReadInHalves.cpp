#include "ReadInHalves.h"

#include <system_error>
#include <thread>

namespace dravik::os {

bool readInHalves(std::size_t total, std::size_t alignment,
                  const std::function<bool(std::size_t, std::size_t)>& readRange)
{
    if (total < kParallelReadSize)
        return readRange(0, total);
    const std::size_t half = total / 2 / alignment * alignment;
    bool secondHalfRead = false;
    std::thread second;
    try {
        second = std::thread([&] { secondHalfRead = readRange(half, total); });
    } catch (const std::system_error&) {
        return readRange(0, total);
    }
    const bool firstHalfRead = readRange(0, half);
    second.join();
    return firstHalfRead && secondHalfRead;
}

} // namespace dravik::os
