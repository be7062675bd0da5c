/*
 * Passes the operating system's physical memory query through unchanged.
 */
#include "MachineMemory.h"

#include "PhysicalMemory.h"

namespace dravik {

std::uint64_t physicalMemoryBytes() noexcept { return os::physicalMemoryBytes(); }

} // namespace dravik
