#pragma once

#include <cstddef>

namespace dravik::os {

// An open file as the system names it.
#ifdef _WIN32
using NativeFile = void*; // a HANDLE
#else
using NativeFile = int; // a file descriptor
#endif

// The one write loop of each half: writes all size bytes, going on after short writes (and, on POSIX, interrupted
// ones; on Windows in pieces that WriteFile's DWORD count can carry). False when a write fails or writes nothing;
// errno or GetLastError then says why.
bool writeAll(NativeFile file, const char* bytes, std::size_t size) noexcept;

} // namespace dravik::os
