#include "FileReplacer.h"

#include "FileIdentity.h"
#include "FileReplacement.h"

#include "PlatformError.h"
#include "WriteAll.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace dravik::os {

namespace {

// One replacement in progress. Every one is on the list of live replacements from construction to destruction,
// so that the console's interrupt handler, which runs on a thread of its own, can mark uncommitted temporary
// files for deletion.
struct SystemReplacement final : FileReplacement {
    std::filesystem::path destination;    // the file that is replaced: the target, or the file a link at it names
    std::filesystem::path temporary;      // empty until the temporary file exists
    HANDLE handle = INVALID_HANDLE_VALUE; // handle and temporary change under liveStatesLock()
    bool direct = false;                  // the target is a device, written in place
    DWORD attributes = 0;                 // what the temporary file takes over from the file it replaces
    SystemReplacement* previous = nullptr;
    SystemReplacement* next = nullptr;

    explicit SystemReplacement(std::filesystem::path target);
    ~SystemReplacement() override;

    void open() override;
    void writeOpened(const char* bytes, std::size_t size) override;
    void finish() override;
    void rename() override;
    void discard() noexcept override;
    // When the target exists and is something else than a file on a disk (NUL, CON, a COM port, a named pipe):
    // opens it to be written in place and returns true. False for a file on a disk and for a name that is not
    // there.
    bool openDevice();
    // Closes the handle; a failure to close is the write error.
    void close();
};

std::mutex& liveStatesLock()
{
    static std::mutex lock;
    return lock;
}

SystemReplacement* liveStates = nullptr;

// Held by an InterruptHold; the interrupt handler waits for it.
std::mutex& interruptHoldLock()
{
    static std::mutex lock;
    return lock;
}

// The attributes of the old file that the new one keeps. Read-only is not among them: a read-only file is not
// replaced at all.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Marks the open file for deletion when its last handle closes, as the process ends.
void deleteOnClose(HANDLE handle) noexcept
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

BOOL WINAPI interruptHandler(DWORD event) noexcept
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // The handles are not closed here: the main thread may be writing through them. Marked for deletion, the
    // files go when the process ends, which the default handler does next. Replacements being renamed together
    // are waited for, and are then all in place.
    std::lock_guard<std::mutex> hold(interruptHoldLock());
    std::lock_guard<std::mutex> guard(liveStatesLock());
    for (SystemReplacement* state = liveStates; state != nullptr; state = state->next) {
        const FileReplacement::Stage stage = state->stage();
        if ((stage != FileReplacement::Stage::Writing && stage != FileReplacement::Stage::Sealed) || state->direct ||
            state->temporary.empty())
            continue;
        if (state->handle != INVALID_HANDLE_VALUE)
            deleteOnClose(state->handle);
        else
            DeleteFileW(state->temporary.c_str());
    }
    return FALSE;
}

std::wstring folderOf(const std::filesystem::path& file)
{
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        return L"";
    std::wstring text = folder.native();
    if (text.back() != L'\\' && text.back() != L'/' && text.back() != L':')
        text.push_back(L'\\');
    return text;
}

// A short name of its own beside the destination: its name may already be as long as a name can be.
std::filesystem::path temporaryName(const std::filesystem::path& destination, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const std::uint32_t mix = static_cast<std::uint32_t>(GetCurrentProcessId()) * 2654435761u ^
                              static_cast<std::uint32_t>(GetTickCount()) ^ (counter++ << 20) ^ attempt;
    wchar_t name[24];
    std::swprintf(name, sizeof name / sizeof name[0], L"~dvk%08lX.tmp", static_cast<unsigned long>(mix));
    return std::filesystem::path(folderOf(destination) + name);
}

void link(SystemReplacement* state)
{
    std::lock_guard<std::mutex> guard(liveStatesLock());
    state->next = liveStates;
    if (liveStates != nullptr)
        liveStates->previous = state;
    liveStates = state;
}

void unlink(SystemReplacement* state) noexcept
{
    std::lock_guard<std::mutex> guard(liveStatesLock());
    if (state->previous != nullptr)
        state->previous->next = state->next;
    else
        liveStates = state->next;
    if (state->next != nullptr)
        state->next->previous = state->previous;
}

SystemReplacement::SystemReplacement(std::filesystem::path target) : FileReplacement(std::move(target)) { link(this); }

SystemReplacement::~SystemReplacement()
{
    abandon();
    unlink(this);
}

void SystemReplacement::discard() noexcept
{
    std::lock_guard<std::mutex> guard(liveStatesLock());
    if (handle != INVALID_HANDLE_VALUE) {
        if (!direct)
            deleteOnClose(handle);
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    if (!direct && !temporary.empty())
        DeleteFileW(temporary.c_str());
}

bool SystemReplacement::openDevice()
{
    HANDLE probe = CreateFileW(target().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(probe);
    CloseHandle(probe);
    if (type == FILE_TYPE_DISK)
        return false;
    HANDLE device = CreateFileW(target().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        cannotCreate();
    std::lock_guard<std::mutex> guard(liveStatesLock());
    handle = device;
    direct = true;
    return true;
}

void SystemReplacement::open()
{
    if (openDevice())
        return;
    destination = finalTarget(target()).value_or(target());
    const DWORD old = GetFileAttributesW(destination.c_str());
    // A file cannot be renamed over a folder: refused before anything is written.
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0)
        cannotCreate(std::generic_category().message(EISDIR));
    // A read-only file is not replaced. Windows refuses to rename over one anyway; asking first keeps the rule
    // the same on every system that runs the program (Wine renames over it).
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0)
        cannotCreate(std::generic_category().message(EACCES));
    const DWORD kept = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kKeptAttributes;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporaryName(destination, attempt);
        // DELETE access: the interrupt handler marks the open file for deletion through this handle.
        const HANDLE created =
            CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            std::lock_guard<std::mutex> guard(liveStatesLock());
            handle = created;
            temporary = std::move(name);
            attributes = kept;
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    cannotCreate();
}

void SystemReplacement::writeOpened(const char* bytes, std::size_t size)
{
    if (!writeAll(handle, bytes, size))
        cannotWrite();
}

void SystemReplacement::close()
{
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(liveStatesLock());
        closed = CloseHandle(handle) != FALSE;
        handle = INVALID_HANDLE_VALUE;
    }
    if (!closed)
        cannotWrite();
}

void SystemReplacement::finish()
{
    if (!direct && !FlushFileBuffers(handle))
        cannotWrite();
    close();
}

void SystemReplacement::rename()
{
    if (direct)
        return;
    if ((attributes != 0 && !SetFileAttributesW(temporary.c_str(), attributes)) ||
        !MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        cannotCreate();
    std::lock_guard<std::mutex> guard(liveStatesLock());
    temporary.clear(); // renamed: nothing of it left to remove
}

} // namespace

std::unique_ptr<FileReplacement> makeFileReplacement(std::filesystem::path target)
{
    return std::make_unique<SystemReplacement>(std::move(target));
}

InterruptHold::InterruptHold() : m_previous{} { interruptHoldLock().lock(); }

InterruptHold::~InterruptHold() { interruptHoldLock().unlock(); }

void removeTemporariesOnInterrupt() { SetConsoleCtrlHandler(interruptHandler, TRUE); }

void failWritesPastTheFileSizeLimit() {}

} // namespace dravik::os
