// The Windows half of the operating-system interfaces: loading an image, replacing a file, file identity, the
// standard streams and the text conversion, on real files in a private folder.

#include "CheckConnection.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PlatformError.h"
#include "StandardStreams.h"
#include "windows/WideText.h"

#include "WindowsTestSupport.h"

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

// A file of the given size whose content the file system does not store: a sparse file, or one that is merely
// extended.
void makeFileOfSize(const std::filesystem::path& path, std::int64_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

// Bytes that differ at every offset within a 251-byte period, so a misplaced chunk shows.
std::string numberedBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return bytes;
}

// ---- loading an image

TEST(ImageFile, ReadsTheWholeFileWhateverItsSize)
{
    TempFolder folder;
    // Empty, tiny, and large enough to be read by two threads (the halves meet inside a page).
    for (const std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(65537), std::size_t(17) << 20}) {
        const auto path = folder / (L"image-" + std::to_wstring(size) + L".bin");
        const std::string bytes = numberedBytes(size);
        writeFileBytes(path, bytes);
        const FullflashImage image = os::readImageFile(path);
        ASSERT_EQ(image.size(), static_cast<std::int32_t>(size));
        EXPECT_TRUE(imageBytes(image) == bytes) << "size " << size;
    }
}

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
    const std::vector<std::filesystem::path> refused = {folder / L"missing.bin", folder.path(), L"NUL", L"CON",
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

TEST(ImageFile, FilesOfTwoGiBAndMoreAreOutOfMemoryWithoutReading)
{
    TempFolder folder;
    // 2 GiB exactly is one byte too many for the signed 32-bit size; 4 GiB + 5 would pass as 5 bytes if the
    // size were cut to 32 bits.
    for (const std::int64_t size : {std::int64_t(1) << 31, (std::int64_t(1) << 32) + 5}) {
        const auto path = folder / (L"huge-" + std::to_wstring(size) + L".bin");
        makeFileOfSize(path, size);
        ASSERT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(size));
        EXPECT_EQ(platformErrorOf([&] { os::readImageFile(path); }), messages::kOutOfMemory) << size;
    }
}

// ---- replacing a file

TEST(FileReplacer, WritesNewAndReplacesExistingFilesWhole)
{
    TempFolder folder;
    const auto path = folder / L"patch.vkp";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"new file", {"line one\r\n", "line two\r\n"}},
        {"longer text over it", {std::string(100000, 'x'), "\r\n"}},
        {"shorter text over it: nothing of the old one stays", {"a"}},
        {"empty text: a file of zero bytes", {}},
        {"CR LF, a lone LF and NUL bytes as they are", {std::string("a\r\nb\nc\0d", 8)}},
    };
    for (const Case& c : cases) {
        os::FileReplacer replacer(path);
        std::string whole;
        for (const std::string& piece : c.pieces) {
            replacer.write(piece);
            whole += piece;
        }
        replacer.commit();
        EXPECT_TRUE(readFileBytes(path) == whole) << c.name;
        EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"patch.vkp"}) << c.name;
    }
}

TEST(FileReplacer, WithoutCommitTheOldFileStaysAndNoTemporaryIsLeft)
{
    TempFolder folder;
    const auto path = folder / L"patch.vkp";
    writeFileBytes(path, "old");
    {
        os::FileReplacer replacer(path);
        replacer.write("new text that is never committed");
    }
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"patch.vkp"});
    {
        // Not even started: nothing is made.
        os::FileReplacer replacer(folder / L"other.vkp");
    }
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"patch.vkp"});
}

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
        {"a folder of that name",
         [](TempFolder& folder) {
             const auto path = folder / L"target.vkp";
             std::filesystem::create_directory(path);
             writeFileBytes(path / L"inside", "old");
             return path;
         },
         [] {}},
        {"a folder that does not exist", [](TempFolder& folder) { return folder / L"missing" / L"target.vkp"; }, [] {}},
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

TEST(FileReplacer, TakesNamesWithCyrillicAndEuroAndNamesOfFullLength)
{
    TempFolder folder(L"dravik-" + kCyrillicEuro);
    const std::vector<std::wstring> names = {kCyrillicEuro + L".vkp", std::wstring(251, L'n') + L".vkp"};
    for (const std::wstring& name : names) {
        writeFileBytes(folder / name, "old");
        os::replaceFile(folder / name, "new\r\n");
        EXPECT_EQ(readFileBytes(folder / name), "new\r\n");
        EXPECT_EQ(folder.names(), std::vector<std::wstring>{name});
        std::filesystem::remove(folder / name);
    }
    // A failure names the path in UTF-8.
    const auto missing = folder / L"missing" / (kCyrillicEuro + L".vkp");
    EXPECT_EQ(platformErrorOf([&] { os::replaceFile(missing, "x"); }),
              "Datei " + utf8(missing.wstring()) + " kann nicht erstellt werden");
}

// ---- file identity

TEST(FileIdentity, OneFileUnderAnyNameAndNoOtherFile)
{
    TempFolder folder;
    const auto file = folder / L"image.bin";
    const auto other = folder / L"other.bin";
    writeFileBytes(file, "same");
    writeFileBytes(other, "same");
    ASSERT_TRUE(CreateHardLinkW((folder / L"hard-link.bin").c_str(), file.c_str(), nullptr));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SetCurrentDirectoryW(folder.path().c_str());

    struct Case {
        std::filesystem::path a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {file, file, true},
        {file, L"image.bin", true},
        {file, folder.path() / L"." / L"image.bin", true},
        {file, folder / L"IMAGE.BIN", true},
        {file, folder / L"hard-link.bin", true},
        {file, other, false},
        {file, folder / L"missing.bin", false},
        {folder / L"missing.bin", folder / L"missing.bin", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::isSameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
    SetCurrentDirectoryW(current);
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
        EXPECT_EQ(os::wideFromUtf8(c.utf8), c.wide);
        EXPECT_EQ(os::utf8FromWide(c.wide), c.utf8);
    }
    EXPECT_EQ(os::wideFromUtf8("a\xC3"), L"a\uFFFD"); // cut sequence
    EXPECT_EQ(os::wideFromUtf8("\xFF"
                               "b"),
              L"\uFFFD"
              L"b");                                          // never a UTF-8 byte
    EXPECT_EQ(os::utf8FromWide(L"a\xD800"), "a\xEF\xBF\xBD"); // lone surrogate
}

// ---- standard streams, in a child process whose streams are files

TEST(StandardStreams, OutputIsBinaryAndRedirectedErrorsAreUtf8)
{
    TempFolder folder;
    const ChildResult child = runChild(quoted(ownExecutable()) + L" --child streams", folder.path());
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_TRUE(child.out == std::string("a\r\nb\nc\0d\x80\xFF", 10)) << child.out;
    // The umlaut arrived in two writes, split inside its two bytes.
    EXPECT_EQ(child.err,
              "Datei x kann nicht ge\xC3\xB6"
              "ffnet werden\n");
}

TEST(StandardStreams, WritingToAClosedPipeIsTheWriteError)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    const std::string message = platformErrorOf([] { os::standardOutput().write("lost"); });
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(writeEnd);
    EXPECT_EQ(message, messages::kWriteError);
}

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

// ---- interrupts

TEST(FileReplacer, AnInterruptRemovesTheTemporaryFile)
{
    TempFolder folder, streams; // the child's console host may hold its stream files open a while longer
    const auto target = folder / L"patch.vkp";
    writeFileBytes(target, "old");
    const ChildResult child =
        runChild(quoted(ownExecutable()) + L" --child interrupt " + quoted(target.wstring()), streams.path());
    ASSERT_TRUE(child.started);
    // The child reached its interrupt (it says so before raising it) and did not live on past it: neither its
    // own exit code 3 nor the end of the wait. (Windows ends it with STATUS_CONTROL_C_EXIT, Wine with 0.)
    EXPECT_EQ(child.out, "writing\n");
    EXPECT_NE(child.exitCode, 3u);
    EXPECT_NE(child.exitCode, 999u);
    EXPECT_EQ(readFileBytes(target), "old");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"patch.vkp"});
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

// The parts that run in a child process.
int runChildPart(const std::wstring& part, const std::vector<std::wstring>& arguments)
{
    if (part == L"streams") {
        os::standardOutput().write(std::string("a\r\nb\nc\0d\x80\xFF", 10));
        os::standardError().write("Datei x kann nicht ge\xC3");
        os::standardError().write(
            "\xB6"
            "ffnet werden\n");
        return 0;
    }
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
        os::standardOutput().write(os::utf8FromWide(std::wstring(row, read)));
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
