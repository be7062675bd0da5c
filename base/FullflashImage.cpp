#include "FullflashImage.h"

#include "PlatformError.h"

#include <cstring>
#include <new>
#include <utility>

namespace dravik {

namespace {
void releaseHeapBuffer(std::uint8_t* data, std::size_t) noexcept { delete[] data; }
} // namespace

FullflashImage::FullflashImage(std::uint8_t* data, std::int32_t size, std::size_t capacity, Release release) noexcept
    : m_data(data), m_size(size), m_capacity(capacity), m_release(release)
{
}

FullflashImage::FullflashImage(FullflashImage&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_release(std::exchange(other.m_release, nullptr))
{
}

FullflashImage& FullflashImage::operator=(FullflashImage&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_release = std::exchange(other.m_release, nullptr);
    }
    return *this;
}

FullflashImage::~FullflashImage() { release(); }

void FullflashImage::release() noexcept
{
    if (m_data != nullptr && m_release != nullptr)
        m_release(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_release = nullptr;
}

FullflashImage FullflashImage::fromBytes(const std::uint8_t* bytes, std::size_t size)
{
    if (size > static_cast<std::size_t>(kMaxImageSize))
        throw PlatformError(messages::kOutOfMemory);
    if (size == 0)
        return {};
    auto* data = new (std::nothrow) std::uint8_t[size];
    if (data == nullptr)
        throw PlatformError(messages::kOutOfMemory);
    std::memcpy(data, bytes, size);
    return FullflashImage(data, static_cast<std::int32_t>(size), size, releaseHeapBuffer);
}

} // namespace dravik
