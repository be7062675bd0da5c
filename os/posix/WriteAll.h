#pragma once

#include <cstddef>

namespace dravik::os {

// Writes all size bytes to the file descriptor, going on after short writes and interrupted ones. False when a
// write fails or writes nothing (errno then says why).
bool writeAll(int fd, const char* bytes, std::size_t size) noexcept;

} // namespace dravik::os
