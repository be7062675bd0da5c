#include "ImageFile.h"

#include "PlatformError.h"
#include "ReadInHalves.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace dravik::os {

namespace {

// ReadFile counts in DWORD; one call reads at most this much.
constexpr std::size_t kReadChunk = std::size_t(1) << 30;

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    void reset(HANDLE handle)
    {
        if (valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

void releaseVirtualBuffer(std::uint8_t* data, std::size_t) noexcept { VirtualFree(data, 0, MEM_RELEASE); }

// Reads the bytes from begin to end (exclusive) of the file to the same offsets of buffer, each call at its own
// offset, so two threads can share the handle. False when a read fails or the file ends first.
bool readRange(HANDLE file, std::uint8_t* buffer, std::size_t begin, std::size_t end) noexcept
{
    while (begin < end) {
        const std::size_t want = end - begin < kReadChunk ? end - begin : kReadChunk;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(begin) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(begin) >> 32);
        DWORD got = 0;
        if (!ReadFile(file, buffer + begin, static_cast<DWORD>(want), &got, &at) || got == 0)
            return false;
        begin += got;
    }
    return true;
}

// Opens the file at path for reading into file and returns its size as it is now. Anything but a file on a disk
// is refused with the cannot-open message, and so is a file that cannot be opened. Read sharing only: others may
// read the file meanwhile but not write it, and a file that someone holds open for writing is refused.
LONGLONG openRegularFile(const std::filesystem::path& path, Handle& file)
{
    const std::string cannotOpen = messages::withPath(messages::kCannotOpen, path);
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
    file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw PlatformError(cannotOpen);
    // Devices (NUL, CON, COM1) and pipes are not files; a disk volume opened by its device name is, to
    // GetFileType, but it has no file information.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw PlatformError(cannotOpen);
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart < 0)
        throw PlatformError(cannotOpen);
    return fileSize.QuadPart;
}

FullflashImage load(const std::filesystem::path& path)
{
    Handle file(INVALID_HANDLE_VALUE);
    const LONGLONG fileSize = openRegularFile(path, file);
    if (fileSize > kMaxImageSize)
        throw PlatformError(messages::kOutOfMemory);

    const auto size = static_cast<std::int32_t>(fileSize);
    if (size == 0)
        return FullflashImage();
    const auto total = static_cast<std::size_t>(size);
    auto* data = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (data == nullptr)
        throw PlatformError(messages::kOutOfMemory);
    FullflashImage image(data, size, total, releaseVirtualBuffer);

    // The size is the one the file had when it was opened: a file that grows meanwhile is read to that size, one
    // that shrinks gives the read error (the read sharing keeps other programs from doing either).
    const auto readRangeOfFile = [&](std::size_t begin, std::size_t end) {
        return readRange(file.get(), data, begin, end);
    };
    if (!readInHalves(total, 4096, readRangeOfFile))
        throw PlatformError(messages::kReadError);
    return image;
}

} // namespace

std::string_view readTextFile(const std::filesystem::path& path, std::string& buffer)
{
    try {
        Handle file(INVALID_HANDLE_VALUE);
        const LONGLONG fileSize = openRegularFile(path, file);
        if (fileSize > kMaxTextFileSize)
            throw PlatformError(messages::withPath(messages::kTooLarge, path));
        const auto size = static_cast<std::size_t>(fileSize);
        buffer.resize(size);
        if (!readRange(file.get(), reinterpret_cast<std::uint8_t*>(buffer.data()), 0, size))
            throw PlatformError(messages::kReadError);
        return {buffer.data(), size};
    } catch (const std::bad_alloc&) {
        throw PlatformError(messages::kOutOfMemory);
    }
}

FullflashImage readImageFile(const std::filesystem::path& path)
{
    try {
        return load(path);
    } catch (const std::bad_alloc&) {
        // The message texts and the path conversion allocate too.
        throw PlatformError(messages::kOutOfMemory);
    }
}

} // namespace dravik::os
