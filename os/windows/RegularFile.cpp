#include "RegularFile.h"

#include "PlatformError.h"
#include "SystemCause.h"

#include <windows.h>

#include <string>
#include <type_traits>

namespace dravik::os {

namespace {

static_assert(std::is_same_v<NativeFile, HANDLE>);

// ReadFile counts in DWORD; one call reads at most this much.
constexpr std::size_t kReadChunk = std::size_t(1) << 30;

void releaseVirtualBuffer(std::uint8_t* data, std::size_t) noexcept { VirtualFree(data, 0, MEM_RELEASE); }

} // namespace

// Read sharing only. A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
RegularFile::RegularFile(const std::filesystem::path& path)
    : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
    // Devices (NUL, CON, COM1) and pipes are not files; a disk volume opened by its device name is, to
    // GetFileType, but it has no file information.
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER fileSize{};
    const bool opened = m_file != INVALID_HANDLE_VALUE;
    const bool disk = opened && GetFileType(m_file) == FILE_TYPE_DISK;
    const bool examined = disk && GetFileInformationByHandle(m_file, &information) && GetFileSizeEx(m_file, &fileSize);
    if (!examined || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || fileSize.QuadPart < 0) {
        // The cause is read first: closing may change it.
        const std::string cause = !opened ? lastSystemCause() : std::string(kNotARegularFile);
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        throw PlatformError(messages::withPath(messages::kCannotOpen, path),
                            messages::cannotOpenInEnglish(path, cause));
    }
    m_size = fileSize.QuadPart;
}

RegularFile::~RegularFile() { CloseHandle(m_file); }

bool RegularFile::read(std::uint8_t* buffer, std::size_t begin, std::size_t end) const noexcept
{
    while (begin < end) {
        const std::size_t want = end - begin < kReadChunk ? end - begin : kReadChunk;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(begin) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(begin) >> 32);
        DWORD got = 0;
        if (!ReadFile(m_file, buffer + begin, static_cast<DWORD>(want), &got, &at) || got == 0)
            return false;
        begin += got;
    }
    return true;
}

FullflashImage allocateImage(std::int32_t size)
{
    if (size == 0)
        return FullflashImage();
    const auto total = static_cast<std::size_t>(size);
    auto* data = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (data == nullptr)
        throw PlatformError(messages::kOutOfMemory);
    return FullflashImage(data, size, total, releaseVirtualBuffer);
}

std::size_t imagePageSize() noexcept { return 4096; }

} // namespace dravik::os
