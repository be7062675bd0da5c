#pragma once

#include <windows.h>

#include <cstddef>

namespace dravik::os {

// Writes all size bytes through the handle with WriteFile, in pieces that its DWORD count can carry. False when
// a write fails or writes nothing (GetLastError then says why).
bool writeAll(HANDLE handle, const char* bytes, std::size_t size) noexcept;

} // namespace dravik::os
