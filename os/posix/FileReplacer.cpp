#include "FileReplacer.h"

#include "PlatformError.h"
#include "posix/WriteAll.h"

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

// The file that a write to target changes: a symbolic link is followed, so that the link stays and the file it
// points to is replaced (or made, when the link dangles). Relative links are taken from the link's folder. None
// when the links lead round in a loop (or through more links than the system follows) or one cannot be read:
// renaming over the name would then replace a link with a file.
std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& target)
{
    constexpr int kMaxHops = 40; // as many links as Linux follows in one path
    std::filesystem::path at = target;
    for (int hops = 0; hops <= kMaxHops; ++hops) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(at, error);
        if (!std::filesystem::is_symlink(status))
            return at;
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error)
            return std::nullopt;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

} // namespace

struct FileReplacer::State {
    enum class Stage { Fresh, Writing, Committed, Failed };

    std::filesystem::path target; // as given, for messages
    std::filesystem::path file;   // the file that is replaced, links followed
    std::string temporaryPath;    // empty until created, and again once renamed or removed
    int fd = -1;
    int slot = -1;
    Stage stage = Stage::Fresh;
    bool direct = false; // a device or FIFO, written in place
    bool haveOldFile = false;
    struct stat oldFile {};

    enum class Failure { CannotCreate, WriteError };

    [[noreturn]] void fail(Failure failure)
    {
        discard();
        stage = Stage::Failed;
        if (failure == Failure::CannotCreate)
            throw PlatformError(messages::withPath(messages::kCannotCreate, target));
        throw PlatformError(messages::kWriteError);
    }

    void discard() noexcept
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temporaryPath.empty())
            ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
        withdrawTemporary(slot);
        slot = -1;
    }

    // Ends with the stage Writing, or throws.
    void open()
    {
        const std::optional<std::filesystem::path> resolved = resolveLinks(target);
        if (!resolved)
            fail(Failure::CannotCreate);
        file = *resolved;
        struct stat existing {};
        if (::stat(file.c_str(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
                // Renaming over a device or FIFO would put a file in its place.
                fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (fd < 0)
                    fail(Failure::CannotCreate);
                direct = true;
                stage = Stage::Writing;
                return;
            }
            if (S_ISREG(existing.st_mode)) {
                // A file that may not be written is not replaced either.
                if (::access(file.c_str(), W_OK) != 0)
                    fail(Failure::CannotCreate);
                haveOldFile = true;
                oldFile = existing;
            }
        } else if (errno != ENOENT) {
            // What is there cannot be known, so it is not replaced.
            fail(Failure::CannotCreate);
        }
        // A short name of its own beside the file: the target's name may already be as long as names can be.
        std::string pattern = (folderOf(file) / ".dravik-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            fail(Failure::CannotCreate);
        temporaryPath = name.data();
        slot = publishTemporary(temporaryPath);
        stage = Stage::Writing;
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
            fail(Failure::CannotCreate);
    }

    // Closes the file; a failure to close is the write error.
    void close()
    {
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            fail(Failure::WriteError);
    }
};

FileReplacer::FileReplacer(std::filesystem::path target) : m_state(std::make_unique<State>())
{
    m_state->target = std::move(target);
}

FileReplacer::~FileReplacer()
{
    if (m_state->stage != State::Stage::Committed)
        m_state->discard();
}

void FileReplacer::write(const char* bytes, std::size_t size)
{
    State& state = *m_state;
    if (state.stage == State::Stage::Committed || state.stage == State::Stage::Failed)
        throw PlatformError(messages::kWriteError);
    if (state.stage == State::Stage::Fresh)
        state.open();
    if (!writeAll(state.fd, bytes, size))
        state.fail(State::Failure::WriteError);
}

void FileReplacer::commit()
{
    State& state = *m_state;
    if (state.stage == State::Stage::Committed)
        return;
    if (state.stage == State::Stage::Failed)
        throw PlatformError(messages::kWriteError);
    if (state.stage == State::Stage::Fresh)
        state.open(); // no bytes still make a file
    if (state.direct) {
        state.close();
        state.stage = State::Stage::Committed;
        return;
    }
    if (::fsync(state.fd) != 0)
        state.fail(State::Failure::WriteError);
    state.close();
    if (::rename(state.temporaryPath.c_str(), state.file.c_str()) != 0)
        state.fail(State::Failure::CannotCreate);
    state.temporaryPath.clear();
    withdrawTemporary(state.slot);
    state.slot = -1;
    state.stage = State::Stage::Committed;
    // The rename itself reaches the disk with the folder's next sync; asking for it now costs little.
    const int folderFd = ::open(folderOf(state.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

void replaceFile(const std::filesystem::path& target, std::string_view bytes)
{
    FileReplacer file(target);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

void removeTemporariesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace dravik::os
