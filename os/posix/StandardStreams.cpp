#include "StandardStreams.h"

#include "PlatformError.h"
#include "SystemCause.h"
#include "WriteAll.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace dravik::os {

namespace {

class DescriptorSink final : public ByteSink {
public:
    DescriptorSink(int fd, const char* name) : m_fd(fd), m_name(name) {}
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        if (!writeAll(m_fd, bytes, size))
            throw PlatformError(messages::kWriteError, messages::cannotWriteInEnglish(m_name, lastSystemCause()));
    }

private:
    int m_fd;
    const char* m_name; // "standard output", for the message
};

} // namespace

void prepareStandardStreams()
{
    ::signal(SIGPIPE, SIG_IGN);
    // Standard output opened for reading only: every write to it fails, as to a closed one.
    const int modes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = ::open("/dev/null", modes[fd]);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

ByteSink& standardOutput()
{
    static DescriptorSink sink(STDOUT_FILENO, kStandardOutputName);
    return sink;
}

ByteSink& standardError()
{
    static DescriptorSink sink(STDERR_FILENO, kStandardErrorName);
    return sink;
}

} // namespace dravik::os
