#include "FileIdentity.h"

#include <windows.h>

#include <cwctype>
#include <string>
#include <system_error>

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

std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path)
{
    // The file a symbolic link (or another name-surrogate reparse point) finally names, so that the file is
    // replaced and the link stays; the path itself when it is no link or cannot be resolved.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final.size())
        return path;
    final.resize(length);
    return std::filesystem::path(final);
}

bool namesSameTarget(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (isSameFile(a, b))
        return true;
    const std::filesystem::path first = finalTarget(a).value_or(a);
    const std::filesystem::path second = finalTarget(b).value_or(b);
    if (isSameFile(first, second))
        return true;
    // Names compare without regard to letter case, as the file system does.
    std::error_code errorA, errorB;
    std::wstring wholeA = std::filesystem::weakly_canonical(std::filesystem::absolute(first, errorA), errorA).native();
    std::wstring wholeB = std::filesystem::weakly_canonical(std::filesystem::absolute(second, errorB), errorB).native();
    if (errorA || errorB)
        return false;
    for (std::wstring* text : {&wholeA, &wholeB})
        for (wchar_t& c : *text)
            c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    return wholeA == wholeB;
}

std::optional<int> streamNumberOf(const std::filesystem::path&) { return std::nullopt; }

} // namespace dravik::os
