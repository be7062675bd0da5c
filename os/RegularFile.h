#pragma once

#include "FullflashImage.h"
#include "WriteAll.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dravik::os {

// A regular file opened for reading, by each half; readImageFile and readTextFile (ImageFile.h) read through it.
// Anything but a regular file (a folder, a device, a FIFO; on Windows a disk volume too) is refused with the
// cannot-open message with the path, and so is a file that cannot be opened. Opening does not wait (a FIFO that
// appears under the name does not block), and what is checked is what was opened, so a name that changes meanwhile
// cannot make it read something else than a file. On Windows others may read the file while it is open but not
// write it, and a file that someone holds open for writing is refused.
class RegularFile {
public:
    explicit RegularFile(const std::filesystem::path& path);
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The size the file had when it was opened.
    std::int64_t size() const noexcept { return m_size; }

    // Reads the bytes from begin to end (exclusive) of the file to the same offsets of buffer, each read at its own
    // offset, so that two threads can read parts of one file at once. False when a read fails or the file ends
    // first.
    bool read(std::uint8_t* buffer, std::size_t begin, std::size_t end) const noexcept;

private:
    NativeFile m_file;
    std::int64_t m_size = 0;
};

// An uninitialised buffer of size bytes for an image, made by each half the way its system makes large buffers
// cheapest to fill; throws the out-of-memory PlatformError when it cannot be had.
FullflashImage allocateImage(std::int32_t size);

// The multiple of which a part of an image read on a thread of its own starts (the buffer's page size).
std::size_t imagePageSize() noexcept;

} // namespace dravik::os
