#include "WriteAll.h"

#include <cerrno>

#include <unistd.h>

namespace dravik::os {

bool writeAll(int fd, const char* bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace dravik::os
