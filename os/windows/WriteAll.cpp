#include "WriteAll.h"

#include <windows.h>

#include <type_traits>

namespace dravik::os {

namespace {

// WriteFile counts in DWORD; one call writes at most this much.
constexpr std::size_t kWriteChunk = std::size_t(1) << 30;

static_assert(std::is_same_v<NativeFile, HANDLE>);

} // namespace

bool writeAll(NativeFile handle, const char* bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const std::size_t want = size < kWriteChunk ? size : kWriteChunk;
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(want), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace dravik::os
