#include "ImageFile.h"

#include "PlatformError.h"
#include "ReadInHalves.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravik::os {

namespace {

// Transparent huge pages turn the buffer's tens of thousands of first-touch page faults into a few hundred,
// which at large sizes cost as much as the scan itself.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

void releaseMappedBuffer(std::uint8_t* data, std::size_t capacity) noexcept { ::munmap(data, capacity); }

// An uninitialised buffer of size bytes on a huge-page boundary; throws the out-of-memory PlatformError. The
// mapping is not MAP_NORESERVE, so the kernel refuses a buffer it cannot back instead of the OOM killer acting
// later.
FullflashImage allocateImage(std::int32_t size)
{
    if (size == 0)
        return {};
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
    return FullflashImage(aligned, size, length, releaseMappedBuffer);
}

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

// Closes the descriptor when the read is over, however it ends.
struct ClosingDescriptor {
    int fd;
    ~ClosingDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the file at path for reading into file and returns its size as it is now. Anything but a regular file (a
// folder, a device, a FIFO) is refused with the cannot-open message, and so is a file that cannot be opened.
// O_NONBLOCK: opening a FIFO must not wait for a writer.
off_t openRegularFile(const std::filesystem::path& path, ClosingDescriptor& file)
{
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.fd < 0)
        throw PlatformError(messages::withPath(messages::kCannotOpen, path));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw PlatformError(messages::withPath(messages::kCannotOpen, path));
    return status.st_size;
}

} // namespace

FullflashImage readImageFile(const std::filesystem::path& path)
{
    ClosingDescriptor file{-1};
    const off_t fileSize = openRegularFile(path, file);
    if (fileSize > kMaxImageSize)
        throw PlatformError(messages::kOutOfMemory);

    // The size is the one the file had when it was opened: a file that grows meanwhile is read to that size, one
    // that shrinks gives the read error.
    const auto size = static_cast<std::int32_t>(fileSize);
    FullflashImage image = allocateImage(size);
    std::uint8_t* const buffer = image.data();
    const auto readRangeOfFile = [&](std::size_t begin, std::size_t end) {
        return readRange(file.fd, buffer, begin, end);
    };
    if (!readInHalves(static_cast<std::size_t>(size), kHugePage, readRangeOfFile))
        throw PlatformError(messages::kReadError);
    return image;
}

std::string_view readTextFile(const std::filesystem::path& path, std::string& buffer)
{
    ClosingDescriptor file{-1};
    const off_t fileSize = openRegularFile(path, file);
    if (fileSize > kMaxTextFileSize)
        throw PlatformError(messages::withPath(messages::kTooLarge, path));
    const auto size = static_cast<std::size_t>(fileSize);
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        throw PlatformError(messages::kOutOfMemory);
    }
    if (!readRange(file.fd, reinterpret_cast<std::uint8_t*>(buffer.data()), 0, size))
        throw PlatformError(messages::kReadError);
    return {buffer.data(), size};
}

} // namespace dravik::os
