#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravik {

// A whole fullflash image in memory: the file's bytes, offsets counted from 0 at its first byte. Read only.
class FullflashImage {
public:
    FullflashImage() = default;
    FullflashImage(FullflashImage&& other) noexcept;
    FullflashImage& operator=(FullflashImage&& other) noexcept;
    FullflashImage(const FullflashImage&) = delete;
    FullflashImage& operator=(const FullflashImage&) = delete;
    ~FullflashImage();

    // Reads the regular file at path whole, straight into the image's buffer (the file is held once).
    // Throws PlatformError with the exact message:
    // - cannot open: the file is missing, unreadable, or not a regular file (a folder, a FIFO, a device);
    // - out of memory: the file is 2 GiB or larger (the image size is a signed 32-bit count; nothing is
    //   allocated then), or the buffer cannot be had;
    // - read error: the read fails, or the file ends before the size it had when it was opened.
    static FullflashImage load(const std::string& path);

    // An image holding a copy of the given bytes; for callers that build an image in memory.
    static FullflashImage fromBytes(const std::uint8_t* bytes, std::size_t size);

    const std::uint8_t* data() const { return m_data; }
    std::int32_t size() const { return m_size; }

private:
    // Allocates an uninitialised buffer of size bytes; throws the out-of-memory PlatformError.
    static FullflashImage allocate(std::int32_t size);
    void release() noexcept;

    std::uint8_t* m_data = nullptr;
    std::int32_t m_size = 0;
    std::size_t m_mappedLength = 0;
};

// The largest file that can be an image: its size must fit a signed 32-bit count.
inline constexpr std::int64_t kMaxImageSize = INT32_MAX;

} // namespace dravik
