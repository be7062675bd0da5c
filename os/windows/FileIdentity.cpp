#include "FileIdentity.h"

#include <windows.h>

namespace dravik::os {

namespace {

struct Identity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

// The volume serial number and the file index: together they name one file, whatever the path that leads to it
// (another spelling, a short name, a hard link, a link followed). False when the file cannot be opened.
bool identify(const std::filesystem::path& path, Identity& identity)
{
    // No access asked, only the file's information: this opens even a file that another program holds
    // exclusively. FILE_FLAG_BACKUP_SEMANTICS lets a folder open too.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != FALSE;
    CloseHandle(handle);
    if (!known)
        return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

} // namespace

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    Identity first, second;
    if (!identify(a, first) || !identify(b, second))
        return false;
    return first.volume == second.volume && first.indexHigh == second.indexHigh && first.indexLow == second.indexLow;
}

} // namespace dravik::os
