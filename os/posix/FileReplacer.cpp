#include "FileReplacer.h"

#include "FileIdentity.h"
#include "FileReplacement.h"

#include "PlatformError.h"
#include "WriteAll.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravik::os {

namespace {

// ---- temporary files that a signal must remove

// The paths of the temporary files not yet committed, in fixed slots that a signal handler can read without
// taking a lock or allocating. A slot is claimed by exchanging its state from free to writing, filled, and then
// published; the handler removes only published paths.
constexpr std::size_t kTemporarySlots = 8;
constexpr std::size_t kMaxTemporaryPath = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kPublished = 2 };

struct TemporarySlot {
    std::atomic<int> state{kFree};
    char path[kMaxTemporaryPath];
};

std::array<TemporarySlot, kTemporarySlots> g_temporaries;

int publishTemporary(const std::string& path)
{
    if (path.size() >= kMaxTemporaryPath)
        return -1;
    for (std::size_t i = 0; i < g_temporaries.size(); ++i) {
        int expected = kFree;
        if (g_temporaries[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
            g_temporaries[i].state.store(kPublished);
            return static_cast<int>(i);
        }
    }
    return -1; // more files at once than slots: that one is not removed by a signal
}

void withdrawTemporary(int slot)
{
    if (slot >= 0)
        g_temporaries[static_cast<std::size_t>(slot)].state.store(kFree);
}

extern "C" void removeTemporariesAndDie(int signal)
{
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == kPublished)
            ::unlink(slot.path);
    }
    // End the way the signal would have ended the process.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// ---- the target

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// One replacement in progress: a temporary file beside the destination, or a device written in place.
struct SystemReplacement final : FileReplacement {
    std::filesystem::path destination; // the file that is replaced, links followed
    std::filesystem::path temporary;   // empty until created, and again once renamed or removed
    int fd = -1;
    int slot = -1;
    bool direct = false; // a device, a FIFO or an open stream, written in place
    bool haveOldFile = false;
    struct stat oldFile {};

    using FileReplacement::FileReplacement;
    ~SystemReplacement() override { abandon(); }

    void discard() noexcept override
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        temporary.clear();
        withdrawTemporary(slot);
        slot = -1;
    }

    // What is at the destination is written as it stands, through opened (a descriptor, or -1 when it could not
    // be had).
    void writeInPlace(int opened)
    {
        if (opened < 0)
            cannotCreate();
        fd = opened;
        direct = true;
    }

    void open() override
    {
        const std::optional<std::filesystem::path> resolved = finalTarget(target());
        if (!resolved)
            cannotCreate(std::generic_category().message(ELOOP));
        destination = *resolved;
        if (const std::optional<int> stream = streamNumberOf(destination)) {
            // The stream as the process was given it: into a pipe where it is one, appending where the shell
            // opened it for appending. Following its name to the file behind it would replace that file.
            writeInPlace(::fcntl(*stream, F_DUPFD_CLOEXEC, 0));
            return;
        }
        struct stat existing {};
        if (::stat(destination.c_str(), &existing) == 0) {
            // A file cannot be renamed over a folder: refused before anything is written.
            if (S_ISDIR(existing.st_mode))
                cannotCreate(std::generic_category().message(EISDIR));
            if (!S_ISREG(existing.st_mode)) {
                // Renaming over a device or FIFO would put a file in its place.
                writeInPlace(::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
                return;
            }
            // A file that may not be written is not replaced either.
            if (::access(destination.c_str(), W_OK) != 0)
                cannotCreate(std::generic_category().message(EACCES));
            haveOldFile = true;
            oldFile = existing;
        } else if (errno != ENOENT) {
            // What is there cannot be known, so it is not replaced.
            cannotCreate();
        }
        // A short name of its own beside the file: the target's name may already be as long as names can be.
        std::string pattern = (folderOf(destination) / ".dravik-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            cannotCreate();
        temporary = name.data();
        slot = publishTemporary(temporary.native());
        // mkostemp makes the file private to its owner: the new file gets the old one's permission bits (and,
        // where allowed, its owner), or those any new file would get.
        mode_t mode = 0;
        if (haveOldFile) {
            mode = oldFile.st_mode & 07777;
            if (::fchown(fd, oldFile.st_uid, oldFile.st_gid) != 0) {
                // Only the owner's own files can be handed on; the file is then the writer's, as any new one.
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0)
            cannotCreate();
    }

    void writeOpened(const char* bytes, std::size_t size) override
    {
        if (!writeAll(fd, bytes, size))
            cannotWrite();
    }

    void finish() override
    {
        if (!direct && ::fsync(fd) != 0)
            cannotWrite();
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            cannotWrite();
    }

    void rename() override
    {
        if (direct)
            return;
        if (::rename(temporary.c_str(), destination.c_str()) != 0)
            cannotCreate();
        temporary.clear();
        withdrawTemporary(slot);
        slot = -1;
        // The rename itself reaches the disk with the folder's next sync; asking for it now costs little.
        const int folderFd = ::open(folderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
    }
};

} // namespace

std::unique_ptr<FileReplacement> makeFileReplacement(std::filesystem::path target)
{
    return std::make_unique<SystemReplacement>(std::move(target));
}

InterruptHold::InterruptHold()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    static_assert(sizeof(sigset_t) <= sizeof(m_previous), "the saved mask must fit");
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(m_previous));
}

InterruptHold::~InterruptHold() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_previous), nullptr); }

void removeTemporariesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// Ignored, the write that passes the limit fails with EFBIG.
void failWritesPastTheFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

} // namespace dravik::os
