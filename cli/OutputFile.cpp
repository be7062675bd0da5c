#include "cli/OutputFile.h"

#include "patch/PlatformError.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravik::cli {

OutputFile::OutputFile(std::string path) : m_path(std::move(path))
{
    if (m_path.empty())
        m_fd = STDOUT_FILENO;
}

OutputFile::~OutputFile()
{
    if (m_path.empty() || m_committed)
        return;
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
}

void OutputFile::openTemporary()
{
    // A name that stands for something else than a file (/dev/null, a FIFO) is written directly: renaming over it
    // would put a file in its place.
    struct stat target {};
    if (::stat(m_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw PlatformError(messages::withPath(messages::kCannotCreate, m_path));
        m_direct = true;
        return;
    }
    std::string pattern = m_path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw PlatformError(messages::withPath(messages::kCannotCreate, m_path));
    m_fd = fd;
    m_temporaryPath = name.data();
    // mkostemp makes the file private to its owner; the listing gets the mode any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
}

void OutputFile::write(const char* bytes, std::size_t size)
{
    if (m_fd < 0)
        openTemporary();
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

void OutputFile::commit()
{
    if (m_path.empty()) {
        m_committed = true;
        return;
    }
    if (m_fd < 0)
        openTemporary(); // an empty listing still makes a file
    if (m_direct) {
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0)
            throw PlatformError(messages::kWriteError);
        m_committed = true;
        return;
    }
    if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        m_fd = -1;
        throw PlatformError(messages::kWriteError);
    }
    m_fd = -1;
    if (::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        throw PlatformError(messages::withPath(messages::kCannotCreate, m_path));
    m_committed = true;
}

} // namespace dravik::cli
