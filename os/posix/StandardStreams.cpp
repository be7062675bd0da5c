#include "StandardStreams.h"

#include "PlatformError.h"

#include <cerrno>

#include <unistd.h>

namespace dravik::os {

namespace {

class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw PlatformError(messages::kWriteError);
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

private:
    int m_fd;
};

} // namespace

ByteSink& standardOutput()
{
    static DescriptorSink sink(STDOUT_FILENO);
    return sink;
}

ByteSink& standardError()
{
    static DescriptorSink sink(STDERR_FILENO);
    return sink;
}

} // namespace dravik::os
