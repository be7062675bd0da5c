// The Windows half of the operating-system interfaces: the contract that both halves keep
// (contracts/OsContract.h), run here, and what Windows alone has: NUL, CON and pipes, share modes, attributes,
// UTF-16 paths (Cyrillic and the euro sign), names that differ in case, the console, the connection check and
// the text conversion.

#include "CheckConnection.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PlatformError.h"
#include "StandardStreams.h"
#include "UnicodeText.h"

#include "WindowsTestSupport.h"
#include "contracts/OsContract.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dravik::test {
namespace {

// Names with characters outside every 8-bit code page at once: Cyrillic and the euro sign.
const std::wstring kCyrillicEuro = L"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430 \u20AC";

std::string cannotOpen(const std::filesystem::path& path) { return messages::withPath(messages::kCannotOpen, path); }
std::string cannotCreate(const std::filesystem::path& path)
{
    return messages::withPath(messages::kCannotCreate, path);
}

template <typename Call>
std::string platformErrorOf(Call&& call)
{
    try {
        call();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return "(no PlatformError)";
}

std::string imageBytes(const FullflashImage& image)
{
    return std::string(reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(image.size()));
}

// ---- loading an image

TEST(ImageFile, ReadsAPathWithCyrillicAndEuro)
{
    TempFolder folder(L"dravik-" + kCyrillicEuro);
    const auto path = folder / (kCyrillicEuro + L".bin");
    writeFileBytes(path, "SIEMENS\r\n\x80\xFF");
    EXPECT_EQ(imageBytes(os::readImageFile(path)), "SIEMENS\r\n\x80\xFF");
    // The message names the path in UTF-8.
    const auto missing = folder / (kCyrillicEuro + L"-missing.bin");
    EXPECT_EQ(platformErrorOf([&] { os::readImageFile(missing); }), "Datei " + utf8(missing.wstring()) +
                                                                        " kann nicht ge\xC3\xB6"
                                                                        "ffnet werden");
}

TEST(ImageFile, RefusesWhatIsNotAReadableFile)
{
    TempFolder folder;
    const auto file = folder / L"image.bin";
    writeFileBytes(file, "data");
    const std::vector<std::filesystem::path> refused = {L"NUL", L"CON", folder / L"NUL",
                                                        L"\\\\.\\pipe\\dravik-no-such-pipe"};
    for (const auto& path : refused)
        EXPECT_EQ(platformErrorOf([&] { os::readImageFile(path); }), cannotOpen(path)) << path;
}

TEST(ImageFile, RefusesAFileThatAnotherHandleHoldsOpenForWriting)
{
    TempFolder folder;
    const auto path = folder / L"held.bin";
    writeFileBytes(path, "data");
    // The writer lets others read and write: only the loader's refusal to share writing stops the open.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platformErrorOf([&] { os::readImageFile(path); }), cannotOpen(path));
    CloseHandle(writer);
    // A reader that shares reading does not stop it.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(imageBytes(os::readImageFile(path)), "data");
    CloseHandle(reader);
}

TEST(ImageFile, KeepsOthersFromWritingWhileItReads)
{
    // What the loader's own handle allows is what another program can do meanwhile: reading yes, writing no.
    TempFolder folder;
    const auto path = folder / L"image.bin";
    writeFileBytes(path, "data");
    HANDLE loaderLike = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(loaderLike, INVALID_HANDLE_VALUE);
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    // And the loader itself opens beside such a reader (both share reading).
    EXPECT_EQ(imageBytes(os::readImageFile(path)), "data");
    CloseHandle(loaderLike);
}

// ---- replacing a file

TEST(FileReplacer, FailuresKeepTheOldFileAndLeaveNoTemporary)
{
    struct Case {
        const char* name;
        std::function<std::filesystem::path(TempFolder&)> arrange; // the target
        std::function<void()> cleanUp;
    };
    HANDLE holder = INVALID_HANDLE_VALUE;
    const std::vector<Case> cases = {
        {"read-only file",
         [](TempFolder& folder) {
             const auto path = folder / L"target.vkp";
             writeFileBytes(path, "old");
             SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
             return path;
         },
         [] {}},
        {"file another program holds open without sharing deletion",
         [&holder](TempFolder& folder) {
             const auto path = folder / L"target.vkp";
             writeFileBytes(path, "old");
             holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(holder, INVALID_HANDLE_VALUE);
             return path;
         },
         [&holder] { CloseHandle(holder); }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const auto target = c.arrange(folder);
        const std::vector<std::wstring> before = folder.names();
        const std::string oldContent = std::filesystem::is_regular_file(target) ? readFileBytes(target) : "";
        EXPECT_EQ(platformErrorOf([&] { os::replaceFile(target, "new"); }), cannotCreate(target)) << c.name;
        c.cleanUp();
        EXPECT_EQ(folder.names(), before) << c.name;
        if (std::filesystem::is_regular_file(target)) {
            EXPECT_EQ(readFileBytes(target), oldContent) << c.name;
        }
    }
}

TEST(FileReplacer, KeepsTheAttributesOfTheFileItReplaces)
{
    TempFolder folder;
    const auto path = folder / L"hidden.vkp";
    writeFileBytes(path, "old");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    os::replaceFile(path, "new");
    EXPECT_EQ(readFileBytes(path), "new");
    EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(FileReplacer, WritesDevicesDirectly)
{
    TempFolder folder;
    SetCurrentDirectoryW(folder.path().c_str());
    os::replaceFile(L"NUL", "to nowhere\r\n");
    os::replaceFile(folder / L"NUL", "to nowhere\r\n");
    wchar_t windowsFolder[MAX_PATH];
    GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    SetCurrentDirectoryW(windowsFolder);
    // Nothing in the folder: no file called NUL, no temporary file.
    EXPECT_TRUE(folder.names().empty());
}

TEST(FileReplacer, TakesNamesWithCyrillicAndEuro)
{
    TempFolder folder(L"dravik-" + kCyrillicEuro);
    const std::wstring name = kCyrillicEuro + L".vkp";
    writeFileBytes(folder / name, "old");
    os::replaceFile(folder / name, "new\r\n");
    EXPECT_EQ(readFileBytes(folder / name), "new\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{name});
    // A failure names the path in UTF-8.
    const auto missing = folder / L"missing" / (kCyrillicEuro + L".vkp");
    EXPECT_EQ(platformErrorOf([&] { os::replaceFile(missing, "x"); }),
              "Datei " + utf8(missing.wstring()) + " kann nicht erstellt werden");
}

// ---- file identity

TEST(FileIdentity, NamesThatDifferInCaseNameOneFile)
{
    TempFolder folder;
    const auto file = folder / L"image.bin";
    writeFileBytes(file, "same");
    writeFileBytes(folder / kCyrillicEuro, "same");
    EXPECT_TRUE(os::isSameFile(file, folder / L"IMAGE.BIN"));
    EXPECT_TRUE(os::isSameFile(file, folder / L"Image.Bin"));
    // Case is folded beyond ASCII too.
    EXPECT_TRUE(
        os::isSameFile(folder / kCyrillicEuro, folder / L"\u043F\u0420\u041E\u0428\u0418\u0412\u041A\u0410 \u20AC"));
}

// ---- text conversion

TEST(WideText, RoundTripsAndReplacesWhatIsIllFormed)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const std::vector<Case> both = {
        {"", L""},
        {"plain", L"plain"},
        {"ge\xC3\xB6"
         "ffnet \xE2\x82\xAC",
         L"ge\u00F6ffnet \u20AC"},
        {"\xD0\x9F\xD1\x80\xD0\xBE", L"\u041F\u0440\u043E"},
        {"\xF0\x9F\x93\xB1", L"\xD83D\xDCF1"}, // outside the BMP: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : both) {
        EXPECT_EQ(wideFromUtf8(c.utf8), c.wide);
        EXPECT_EQ(utf8FromWide(c.wide), c.utf8);
    }
    EXPECT_EQ(wideFromUtf8("a\xC3"), L"a\uFFFD"); // cut sequence
    EXPECT_EQ(wideFromUtf8("\xFF"
                           "b"),
              L"\uFFFD"
              L"b");                                      // never a UTF-8 byte
    EXPECT_EQ(utf8FromWide(L"a\xD800"), "a\xEF\xBF\xBD"); // lone surrogate
}

// ---- standard streams

TEST(StandardStreams, ErrorsOnAConsoleShowTheirUmlauts)
{
    TempFolder folder;
    const ChildResult child = runChild(quoted(ownExecutable()) + L" --child console", folder.path());
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u);
    // The console's first row, read back as characters: the message as written, not its UTF-8 bytes.
    EXPECT_EQ(child.out.substr(0, 35),
              "Datei x kann nicht ge\xC3\xB6"
              "ffnet werden");
}

TEST(StandardStreams, OutputOnAConsoleShowsCyrillicTitles)
{
    TempFolder folder;
    const ChildResult child = runChild(quoted(ownExecutable()) + L" --child console-output", folder.path());
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u);
    // "applies  Заголовок", as the survey writes it in UTF-8, read back from the console as characters.
    EXPECT_EQ(child.out.substr(0, 27),
              "applies  \xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA");
}

// ---- connection check

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(CheckConnection, WithoutWininetTheAnswerIsFalse)
{
    if (!underWine())
        GTEST_SKIP() << "needs Wine's DLL overrides to take WININET away";
    // A copy of this program under a name of its own, for which Wine loads no WININET.
    TempFolder folder;
    const auto probe = folder / L"dravik-no-wininet.exe";
    ASSERT_TRUE(CopyFileW(ownExecutable().c_str(), probe.c_str(), TRUE));
    const wchar_t* key = L"Software\\Wine\\AppDefaults\\dravik-no-wininet.exe\\DllOverrides";
    HKEY overrides = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    const wchar_t disabled[] = L"disabled";
    RegSetValueExW(overrides, L"wininet", 0, REG_SZ, reinterpret_cast<const BYTE*>(disabled), sizeof disabled);
    RegCloseKey(overrides);
    const ChildResult without = runChild(quoted(probe.wstring()) + L" --child connection", folder.path());
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    ASSERT_TRUE(without.started);
    EXPECT_EQ(without.out, "library missing, connected false");
    // The same program with WININET: the library is there (connected or not, as the system says).
    const ChildResult with = runChild(quoted(ownExecutable()) + L" --child connection", folder.path());
    EXPECT_EQ(with.out.substr(0, 14), "library there,");
}

TEST(CheckConnection, AnswersTheSameWhenAskedAgain)
{
    // Nothing is kept between calls: the library is loaded and released each time.
    const bool first = os::isConnected();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(os::isConnected(), first);
    EXPECT_EQ(GetModuleHandleW(L"wininet.dll"), nullptr);
}

} // namespace
} // namespace dravik::test

// ---- the contract's hooks

namespace dravik::test::oscontract {

void makeSparseFile(const std::filesystem::path& path, std::uint64_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

namespace {

// The process's standard handles set to others, the old ones kept aside; the new ones are closed at the end.
class HandleRedirection final : public StreamRedirection {
public:
    HandleRedirection(HANDLE out, HANDLE err) : m_out(out), m_err(err)
    {
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
    }
    ~HandleRedirection() override
    {
        SetStdHandle(STD_OUTPUT_HANDLE, m_savedOut);
        SetStdHandle(STD_ERROR_HANDLE, m_savedErr);
        CloseHandle(m_out);
        if (m_err != m_out)
            CloseHandle(m_err);
    }

private:
    HANDLE m_savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE m_savedErr = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE m_out;
    HANDLE m_err;
};

HANDLE createEmpty(const std::filesystem::path& path)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
}

} // namespace

std::unique_ptr<StreamRedirection> redirectStandardStreams(const std::filesystem::path& out,
                                                           const std::filesystem::path& err)
{
    return std::make_unique<HandleRedirection>(createEmpty(out), createEmpty(err));
}

std::unique_ptr<StreamRedirection> refuseStandardStreams()
{
    // A pipe whose reading end is closed: every write fails.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return nullptr;
    CloseHandle(readEnd);
    return std::make_unique<HandleRedirection>(writeEnd, writeEnd);
}

// Ctrl+C, raised by a child process in the middle of its write.
std::vector<InterruptRun> interruptWhileReplacing(const std::filesystem::path& target)
{
    TempFolder streams; // apart from the target's: the child's console host may hold its stream files a while longer
    const ChildResult child =
        runChild(quoted(ownExecutable()) + L" --child interrupt " + quoted(target.wstring()), streams.path());
    // The child says so before it raises the interrupt; living on past it, it ends with 3 (or is ended at the
    // wait's end, 999). Windows ends it with STATUS_CONTROL_C_EXIT, Wine with 0.
    return {{"Ctrl+C", child.started && child.out == "writing\n",
             child.started && child.exitCode != 3u && child.exitCode != 999u}};
}

} // namespace dravik::test::oscontract

namespace dravik::test {
namespace {

// The parts that run in a child process.
int runChildPart(const std::wstring& part, const std::vector<std::wstring>& arguments)
{
    if (part == L"console") {
        AllocConsole();
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, console);
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        GetConsoleScreenBufferInfo(console, &screen);
        const COORD start = screen.dwCursorPosition;
        os::standardError().write("Datei x kann nicht ge\xC3");
        os::standardError().write(
            "\xB6"
            "ffnet werden\n");
        wchar_t row[80] = {};
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row, 80, start, &read);
        os::standardOutput().write(utf8FromWide(std::wstring(row, read)));
        return 0;
    }
    if (part == L"console-output") {
        const HANDLE pipe = GetStdHandle(STD_OUTPUT_HANDLE);
        AllocConsole();
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        GetConsoleScreenBufferInfo(console, &screen);
        const COORD start = screen.dwCursorPosition;
        // A character split over two writes.
        os::standardOutput().write("applies  \xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0");
        os::standardOutput().write("\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA\n");
        wchar_t row[80] = {};
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row, 80, start, &read);
        SetStdHandle(STD_OUTPUT_HANDLE, pipe);
        os::standardOutput().write(utf8FromWide(std::wstring(row, read)));
        return 0;
    }
    if (part == L"connection") {
        const bool loadable = LoadLibraryA("WININET.DLL") != nullptr;
        const bool connected = os::isConnected();
        os::standardOutput().write(std::string(loadable ? "library there" : "library missing") + ", connected " +
                                   (connected ? "true" : "false"));
        return 0;
    }
    if (part == L"interrupt" && arguments.size() == 1) {
        // A console of its own, so that the Ctrl+C reaches this process alone.
        AllocConsole();
        os::removeTemporariesOnInterrupt();
        os::FileReplacer replacer(arguments[0]);
        replacer.write("half of a new text");
        os::standardOutput().write("writing\n");
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        Sleep(10000);
        return 3;
    }
    return 2;
}

} // namespace
} // namespace dravik::test

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wstring(argv[1]) == L"--child")
        return dravik::test::runChildPart(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
