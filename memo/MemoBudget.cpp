/*
 * Half the physical memory, capped at kMemoBudgetCap; an unknown amount (0) gets the cap.
 */
#include "MemoBudget.h"

#include <algorithm>

namespace dravik {

std::size_t listingMemoBudget(std::uint64_t physicalMemoryBytes) noexcept
{
    if (physicalMemoryBytes == 0)
        return kMemoBudgetCap;
    return static_cast<std::size_t>(std::min<std::uint64_t>(physicalMemoryBytes / 2, kMemoBudgetCap));
}

} // namespace dravik
