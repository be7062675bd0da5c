#pragma once

// Helpers of the Windows test programs: a private folder for each test, files built in the test, and running
// a child process with its standard streams in files.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace dravik::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the test ends.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& tag = L"dravik")
    {
        static std::atomic<unsigned> counter{0};
        wchar_t base[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, base);
        EXPECT_GT(length, 0u);
        m_path = std::filesystem::path(std::wstring(base, length)) /
                 (tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        // Read-only files made by a test must go too.
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, error))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(m_path, error);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::wstring& name) const { return m_path / name; }

    // The names in the folder, sorted.
    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            result.push_back(entry.path().filename().wstring());
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::filesystem::path m_path;
};

inline void writeFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 text of a wide string, for comparing with the programs' UTF-8 messages.
inline std::string utf8(const std::wstring& wide)
{
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

inline std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// This program's own executable.
inline std::wstring ownExecutable()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

struct ChildResult {
    bool started = false;
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Runs the command line (program and arguments, quoted as the child expects) with standard output and standard
// error in files of streamFolder, in workingFolder (this process's when null), waiting at most timeoutMs; a child
// that takes longer is ended and reported as exit code 999.
inline ChildResult runChild(const std::wstring& commandLine, const std::filesystem::path& streamFolder,
                            const wchar_t* workingFolder = nullptr, DWORD timeoutMs = 60000)
{
    ChildResult result;
    // The test's own standard output and error (CTest's pipes) are not handed on with the other inheritable
    // handles: a console host that the child starts would inherit them too, and CTest would wait on them after
    // the test has ended.
    for (const DWORD own : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(own);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::filesystem::path outPath = streamFolder / L"child-stdout.txt";
    const std::filesystem::path errPath = streamFolder / L"child-stderr.txt";
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    // No console: a console's host process would inherit the handles and hold the files open after the child
    // has ended.
    result.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                    workingFolder, &startup, &process) != FALSE;
    CloseHandle(out);
    CloseHandle(err);
    if (result.started) {
        if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 999);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    result.out = readFileBytes(outPath);
    result.err = readFileBytes(errPath);
    std::error_code error;
    std::filesystem::remove(outPath, error);
    std::filesystem::remove(errPath, error);
    return result;
}

// One argument of a command line, quoted as the C runtime splits it again (backslashes before a quote doubled).
inline std::wstring quoted(const std::wstring& argument)
{
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result.push_back(c);
    }
    result.append(2 * backslashes, L'\\');
    result.push_back(L'"');
    return result;
}

// A Linux path as Wine's drive Z: sees it; other paths as they are.
inline std::wstring windowsPathOf(const std::wstring& path)
{
    if (path.empty() || path[0] != L'/')
        return path;
    std::wstring converted = L"Z:" + path;
    for (wchar_t& c : converted)
        if (c == L'/')
            c = L'\\';
    return converted;
}

inline std::wstring environmentVariable(const wchar_t* name)
{
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

} // namespace dravik::test
