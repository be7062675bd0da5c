#pragma once

#include <cstdint>

namespace dravik::os {

// The machine's physical memory in bytes, or 0 when the system does not tell.
std::uint64_t physicalMemoryBytes() noexcept;

} // namespace dravik::os
