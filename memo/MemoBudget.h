#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik {

// The most a listing may take of the window's memory: half the physical memory, and never more than
// kMemoBudgetCap, which keeps the memo's positions in range and leaves a 32-bit process room for the image.
#if SIZE_MAX > 0xFFFFFFFFu
inline constexpr std::size_t kMemoBudgetCap = std::size_t{1} << 30;
#else
inline constexpr std::size_t kMemoBudgetCap = std::size_t{384} << 20;
#endif

// The budget on a machine with physicalMemoryBytes of memory; the cap where the system does not tell its memory
// (0). The memo asks no one for the number: a view gets it from the commands (physicalMemoryBytes()).
std::size_t listingMemoBudget(std::uint64_t physicalMemoryBytes) noexcept;

} // namespace dravik
