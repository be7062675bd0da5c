#pragma once

#include "FullflashImage.h"

#include <filesystem>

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

} // namespace dravik::os
