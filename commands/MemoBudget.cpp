/*
 * Halves the reported physical memory and caps the result. For example, 8 GiB on a 64-bit build
 * gives the 1 GiB cap.
 */
#include "MemoBudget.h"

#include "PhysicalMemory.h"

#include <algorithm>
#include <cstdint>

namespace dravik {

std::size_t listingMemoBudget() noexcept
{
    const std::uint64_t physical = os::physicalMemoryBytes();
    if (physical == 0)
        return kMemoBudgetCap;
    return static_cast<std::size_t>(std::min<std::uint64_t>(physical / 2, kMemoBudgetCap));
}

} // namespace dravik
