#include "patch/FullflashImage.h"

#include "patch/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravik {

namespace messages {
std::string withPath(const char* message, const std::string& path)
{
    std::string text(message);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}
} // namespace messages

namespace {

// Transparent huge pages turn the buffer's tens of thousands of first-touch page faults into a few hundred,
// which at large sizes cost as much as the scan itself.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// From this size on the image is read by two threads.
constexpr std::size_t kParallelReadSize = std::size_t(16) << 20;

// Reads the bytes from begin to end (exclusive) of the file to the same offsets of buffer. False when the read
// fails or the file ends first.
bool readRange(int fd, std::uint8_t* buffer, std::size_t begin, std::size_t end)
{
    while (begin < end) {
        const ssize_t got = ::pread(fd, buffer + begin, end - begin, static_cast<off_t>(begin));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        begin += static_cast<std::size_t>(got);
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FullflashImage::FullflashImage(FullflashImage&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mappedLength(std::exchange(other.m_mappedLength, 0))
{
}

FullflashImage& FullflashImage::operator=(FullflashImage&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mappedLength = std::exchange(other.m_mappedLength, 0);
    }
    return *this;
}

FullflashImage::~FullflashImage() { release(); }

void FullflashImage::release() noexcept
{
    if (m_data)
        ::munmap(m_data, m_mappedLength);
    m_data = nullptr;
    m_size = 0;
    m_mappedLength = 0;
}

FullflashImage FullflashImage::allocate(std::int32_t size)
{
    FullflashImage image;
    if (size == 0)
        return image;
    // Over-allocate by one huge page so that the buffer can start on a huge-page boundary, then give back the
    // unused head and tail.
    const std::size_t length = (static_cast<std::size_t>(size) + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t reserve = length + kHugePage;
    void* mapped = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw PlatformError(messages::kOutOfMemory);
    auto* base = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    auto* aligned = reinterpret_cast<std::uint8_t*>((address + kHugePage - 1) / kHugePage * kHugePage);
    const std::size_t head = static_cast<std::size_t>(aligned - base);
    if (head > 0)
        ::munmap(base, head);
    const std::size_t tail = reserve - head - length;
    if (tail > 0)
        ::munmap(aligned + length, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, length, MADV_HUGEPAGE);
#endif
    image.m_data = aligned;
    image.m_size = size;
    image.m_mappedLength = length;
    return image;
}

FullflashImage FullflashImage::fromBytes(const std::uint8_t* bytes, std::size_t size)
{
    if (size > static_cast<std::size_t>(kMaxImageSize))
        throw PlatformError(messages::kOutOfMemory);
    FullflashImage image = allocate(static_cast<std::int32_t>(size));
    if (size > 0)
        std::memcpy(image.m_data, bytes, size);
    return image;
}

FullflashImage FullflashImage::load(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below like any non-regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        throw PlatformError(messages::withPath(messages::kCannotOpen, path));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw PlatformError(messages::withPath(messages::kCannotOpen, path));
    if (status.st_size > kMaxImageSize)
        throw PlatformError(messages::kOutOfMemory);

    const auto size = static_cast<std::int32_t>(status.st_size);
    FullflashImage image = allocate(size);
    // The size is the one the file had when it was opened: a file that grows meanwhile is read to that size, one
    // that shrinks gives the read error. A large image is read in two halves at once: most of a read's cost is
    // the kernel filling fresh pages, and two cores do that twice as fast.
    const std::size_t total = static_cast<std::size_t>(size);
    if (total >= kParallelReadSize) {
        const std::size_t half = total / 2 / kHugePage * kHugePage;
        bool secondHalfRead = false;
        std::thread second([&] { secondHalfRead = readRange(file.get(), image.m_data, half, total); });
        const bool firstHalfRead = readRange(file.get(), image.m_data, 0, half);
        second.join();
        if (!firstHalfRead || !secondHalfRead)
            throw PlatformError(messages::kReadError);
    } else if (!readRange(file.get(), image.m_data, 0, total)) {
        throw PlatformError(messages::kReadError);
    }
    return image;
}

} // namespace dravik
