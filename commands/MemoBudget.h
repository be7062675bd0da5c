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

// The budget on this machine; the cap where the system does not tell its memory.
std::size_t listingMemoBudget() noexcept;

} // namespace dravik
