#include "StandardStreams.h"

#include "PlatformError.h"
#include "WriteAll.h"

#include <unistd.h>

namespace dravik::os {

namespace {

class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        if (!writeAll(m_fd, bytes, size))
            throw PlatformError(messages::kWriteError);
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
