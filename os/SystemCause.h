#pragma once

#include <string>

namespace dravik::os {

// Why the last system call of this thread failed, in the system's English words as the patch commands tell a
// cause ("No such file or directory", "File too large"): errno on POSIX; on Windows the last error, in the same
// words where it means the same (a missing file, a denied access, a full disk), so that both systems say one
// thing. Read it right after the failed call: closing a file or freeing memory may change it.
std::string lastSystemCause();

// The cause of a file that opened but is no file to read (a folder, a FIFO, a device).
inline constexpr const char* kNotARegularFile = "not a regular file";

} // namespace dravik::os
