#include "RegularFile.h"

#include "PlatformError.h"
#include "SystemCause.h"

#include <cerrno>
#include <string>
#include <system_error>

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

} // namespace

// O_NONBLOCK: opening a FIFO must not wait for a writer.
RegularFile::RegularFile(const std::filesystem::path& path)
    : m_file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
{
    struct stat status {};
    const bool examined = m_file >= 0 && ::fstat(m_file, &status) == 0;
    if (!examined || !S_ISREG(status.st_mode)) {
        // The cause is read first: closing may change it.
        const std::string cause = !examined                 ? lastSystemCause()
                                  : S_ISDIR(status.st_mode) ? std::generic_category().message(EISDIR)
                                                            : std::string(kNotARegularFile);
        if (m_file >= 0)
            ::close(m_file);
        throw PlatformError(messages::withPath(messages::kCannotOpen, path),
                            messages::cannotOpenInEnglish(path, cause));
    }
    m_size = status.st_size;
}

RegularFile::~RegularFile() { ::close(m_file); }

bool RegularFile::read(std::uint8_t* buffer, std::size_t begin, std::size_t end) const noexcept
{
    while (begin < end) {
        const ssize_t got = ::pread(m_file, buffer + begin, end - begin, static_cast<off_t>(begin));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        begin += static_cast<std::size_t>(got);
    }
    return true;
}

// On a huge-page boundary. The mapping is not MAP_NORESERVE, so the kernel refuses a buffer it cannot back
// instead of the OOM killer acting later.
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

std::size_t imagePageSize() noexcept { return kHugePage; }

} // namespace dravik::os
