#include "SystemCause.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

namespace dravik::os {

namespace {

// Windows errors that mean what a POSIX error number means, so that the cause reads the same on both systems.
struct SameCause {
    DWORD error;
    int number;
};

constexpr SameCause kSameCauses[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},   {ERROR_PATH_NOT_FOUND, ENOENT},    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},      {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},   {ERROR_WRITE_PROTECT, EACCES},     {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_FILE_TOO_LARGE, EFBIG},     {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},           {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_DIRECTORY, ENOTDIR},       {ERROR_FILE_EXISTS, EEXIST},       {ERROR_ALREADY_EXISTS, EEXIST},
};

} // namespace

std::string lastSystemCause()
{
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF)
        return "the file ended early";
    for (const SameCause& same : kSameCauses) {
        if (same.error == error)
            return std::generic_category().message(same.number);
    }
    return std::system_category().message(static_cast<int>(error));
}

} // namespace dravik::os
