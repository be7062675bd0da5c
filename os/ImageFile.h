#pragma once

#include "FullflashImage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::os {

// Reads the regular file at path whole, straight into the image's buffer (the file is held once). Other programs
// may read the file meanwhile; on Windows a file that another program holds open for writing is refused, and
// while it is read nobody may write it.
//
// Throws PlatformError with the exact message:
// - cannot open (with the path): the file is missing or unreadable, or is not a regular file (a folder, a FIFO, a
//   device);
// - out of memory: the file is 2 GiB or larger (the image size is a signed 32-bit count; nothing is allocated
//   then), or the buffer cannot be had;
// - read error: the read fails, or the file ends before the size it had when it was opened.
FullflashImage readImageFile(const std::filesystem::path& path);

// The largest text file that readTextFile reads: its size must fit a signed 32-bit count, as an image's.
inline constexpr std::int64_t kMaxTextFileSize = INT32_MAX;

// Reads the regular file at path (a patch) whole into buffer, resized to the file's size (so that one buffer
// kept from file to file grows only for the largest), and returns a view of it. The file is opened without
// waiting (a FIFO that appears under the name does not block the read) and checked once open, so a name that
// changes between a folder's listing and the read cannot make it read something else than a file.
//
// Throws PlatformError with the exact message: cannot open (with the path) as readImageFile; too large (with
// the path) for a file over kMaxTextFileSize bytes, told by its size before anything is read or allocated; out of
// memory when the buffer cannot grow; the read error when the read fails or the file ends before its size.
std::string_view readTextFile(const std::filesystem::path& path, std::string& buffer);

} // namespace dravik::os
