#pragma once

#include <cstdint>

namespace dravik {

// The machine's physical memory in bytes, or 0 when the system does not tell: what a view sizes the listing
// memo's budget by (listingMemoBudget()), for a view reaches the operating system only through the commands.
std::uint64_t physicalMemoryBytes() noexcept;

} // namespace dravik
