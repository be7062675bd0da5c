#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik {

// A whole fullflash image in memory: the file's bytes, offsets counted from 0 at its first byte. The image owns
// its buffer and hands it back to whoever made it (the loader of the operating system, or the heap) when it goes.
class FullflashImage {
public:
    // Gives a buffer back to the one that handed it to the image; called once, with what the image was given.
    using Release = void (*)(std::uint8_t* data, std::size_t capacity) noexcept;

    FullflashImage() = default;
    // Takes over the buffer data of capacity bytes, whose first size bytes are the image.
    FullflashImage(std::uint8_t* data, std::int32_t size, std::size_t capacity, Release release) noexcept;
    FullflashImage(FullflashImage&& other) noexcept;
    FullflashImage& operator=(FullflashImage&& other) noexcept;
    FullflashImage(const FullflashImage&) = delete;
    FullflashImage& operator=(const FullflashImage&) = delete;
    ~FullflashImage();

    // An image holding a copy of the given bytes, on the heap. More than kMaxImageSize bytes, or a heap that
    // cannot give them, throws the out-of-memory PlatformError.
    static FullflashImage fromBytes(const std::uint8_t* bytes, std::size_t size);

    const std::uint8_t* data() const { return m_data; }
    // The image's own copy, for commands that change the bytes before writing them elsewhere.
    std::uint8_t* data() { return m_data; }
    std::int32_t size() const { return m_size; }

private:
    void release() noexcept;

    std::uint8_t* m_data = nullptr;
    std::int32_t m_size = 0;
    std::size_t m_capacity = 0;
    Release m_release = nullptr;
};

// The largest file that can be an image: its size must fit a signed 32-bit count.
inline constexpr std::int64_t kMaxImageSize = INT32_MAX;

} // namespace dravik
