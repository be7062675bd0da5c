// dravik-patch.exe against the Linux build's dravik-patch: on every case that cli_cases.cmake ran natively (the
// images made by the Linux make-fullflash), the Windows tool must write the same bytes to standard output, to
// standard error and to its output files, and end with the same status. make-fullflash.exe must make the same
// images. Then what only Windows has: an image that another program holds open for writing.

#include "UnicodeText.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace dravik::test {
namespace {

struct ManifestLine {
    std::string kind; // "case" or "image"
    std::string name;
    int status = 0;
    std::vector<std::string> arguments;
};

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_work = windowsPathOf(environmentVariable(L"DRAVIK_CLI_CASES"));
        m_patch = windowsPathOf(wideFromUtf8(DRAVIK_PATCH_EXE));
        m_makeFullflash = windowsPathOf(wideFromUtf8(DRAVIK_MAKE_FULLFLASH_EXE));
        ASSERT_FALSE(m_work.empty()) << "DRAVIK_CLI_CASES names the folder that cli_cases.cmake made";
        std::istringstream manifest(readFileBytes(std::filesystem::path(m_work) / L"cases.txt"));
        std::string line;
        while (std::getline(manifest, line)) {
            if (line.empty())
                continue;
            std::vector<std::string> fields = splitTabs(line);
            ManifestLine entry;
            entry.kind = fields[0];
            entry.name = fields[1];
            const std::size_t first = entry.kind == "case" ? 3 : 2;
            if (entry.kind == "case")
                entry.status = std::stoi(fields[2]);
            entry.arguments.assign(fields.begin() + static_cast<std::ptrdiff_t>(first), fields.end());
            // A case without arguments leaves one empty field.
            if (entry.arguments.size() == 1 && entry.arguments[0].empty())
                entry.arguments.clear();
            m_entries.push_back(std::move(entry));
        }
        ASSERT_GT(m_entries.size(), 20u);
    }

    std::filesystem::path inWork(const std::string& name) const
    {
        return std::filesystem::path(m_work) / wideFromUtf8(name);
    }

    ChildResult run(const std::wstring& program, const std::vector<std::string>& arguments) const
    {
        std::wstring line = quoted(program);
        for (const std::string& argument : arguments)
            line += L" " + quoted(wideFromUtf8(argument));
        return runChild(line, m_streams.path(), m_work.c_str());
    }

    std::wstring m_work;
    std::wstring m_patch;
    std::wstring m_makeFullflash;
    std::vector<ManifestLine> m_entries;
    TempFolder m_streams{L"dravik-cli"};
};

bool isOutputName(const std::filesystem::path& path) { return path.extension() == L".file"; }

TEST_F(CliTest, EveryCaseWritesWhatTheLinuxToolWrites)
{
    // The Windows tool runs the cases in order in a folder of its own, with the same names: the images and the
    // patch copied in, its outputs (NAME.file) made by its own earlier cases.
    const std::filesystem::path linux = m_work;
    const std::filesystem::path windows = linux / L"windows";
    std::filesystem::remove_all(windows);
    std::filesystem::create_directory(windows);
    for (const auto& entry : std::filesystem::directory_iterator(linux)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && !isOutputName(entry.path()) && extension != L".out" && extension != L".err" &&
            entry.path().filename() != L"cases.txt")
            std::filesystem::copy_file(entry.path(), windows / entry.path().filename());
    }
    m_work = windows.wstring();

    int cases = 0;
    for (const ManifestLine& entry : m_entries) {
        if (entry.kind != "case")
            continue;
        ++cases;
        SCOPED_TRACE(entry.name);
        const ChildResult child = run(m_patch, entry.arguments);
        ASSERT_TRUE(child.started);
        EXPECT_EQ(child.exitCode, static_cast<DWORD>(entry.status));
        const std::string expectedOut = readFileBytes(linux / wideFromUtf8(entry.name + ".out"));
        EXPECT_TRUE(child.out == expectedOut) << child.out.size() << " bytes, not " << expectedOut.size();
        EXPECT_EQ(child.err, readFileBytes(linux / wideFromUtf8(entry.name + ".err")));
    }
    EXPECT_GT(cases, 20);
    // The same output files with the same bytes, and nothing else: no temporary file left behind.
    std::vector<std::wstring> made;
    for (const auto& entry : std::filesystem::directory_iterator(windows)) {
        const std::wstring name = entry.path().filename().wstring();
        EXPECT_TRUE(std::filesystem::exists(linux / name)) << utf8(name);
        if (isOutputName(entry.path())) {
            made.push_back(name);
            EXPECT_TRUE(readFileBytes(entry.path()) == readFileBytes(linux / name)) << utf8(name);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(linux)) {
        if (isOutputName(entry.path())) {
            EXPECT_NE(std::find(made.begin(), made.end(), entry.path().filename().wstring()), made.end())
                << utf8(entry.path().filename().wstring());
        }
    }
    // A folder a case wrote into (port --into) holds the same files with the same bytes.
    for (const auto& folder : std::filesystem::directory_iterator(linux)) {
        if (!folder.is_directory() || folder.path() == windows)
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            if (entry.is_directory())
                continue;
            const auto relative = entry.path().lexically_relative(linux);
            EXPECT_TRUE(readFileBytes(windows / relative) == readFileBytes(entry.path())) << utf8(relative.wstring());
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(windows / folder.path().filename()))
            EXPECT_TRUE(std::filesystem::exists(linux / entry.path().lexically_relative(windows)))
                << utf8(entry.path().wstring());
    }
    m_work = linux.wstring();
}

TEST_F(CliTest, MakeFullflashMakesTheSameImages)
{
    for (const ManifestLine& entry : m_entries) {
        if (entry.kind != "image")
            continue;
        SCOPED_TRACE(entry.name);
        std::vector<std::string> arguments = {entry.name + ".win-image"};
        arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
        const ChildResult child = run(m_makeFullflash, arguments);
        ASSERT_TRUE(child.started);
        EXPECT_EQ(child.exitCode, 0u) << child.err;
        const std::string made = readFileBytes(inWork(entry.name + ".win-image"));
        EXPECT_FALSE(made.empty());
        EXPECT_TRUE(made == readFileBytes(inWork(entry.name)));
        std::filesystem::remove(inWork(entry.name + ".win-image"));
    }
}

TEST_F(CliTest, AnImageHeldOpenForWritingIsRefusedLikeAMissingOne)
{
    const auto image = inWork("c55.bin");
    HANDLE writer = CreateFileW(image.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const ChildResult child = run(m_patch, {"c55.bin"});
    CloseHandle(writer);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 1u);
    EXPECT_EQ(child.out, "");
    // The Linux tool's message for a file it cannot open, with this file's name.
    std::string expected = readFileBytes(inWork("missing.err"));
    expected.replace(expected.find("missing.bin"), 11, "c55.bin");
    EXPECT_EQ(child.err, expected);
    // Reading alongside is allowed.
    HANDLE reader = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const ChildResult alongside = run(m_patch, {"c55.bin"});
    CloseHandle(reader);
    EXPECT_EQ(alongside.exitCode, 0u);
    EXPECT_TRUE(alongside.out == readFileBytes(inWork("c55.out")));
}

TEST_F(CliTest, AbsolutePathsWithCyrillicAndEuro)
{
    // The whole path through the UTF-16 command line: folder and file names beyond any 8-bit code page.
    TempFolder folder(L"dravik-\u041F\u0430\u043F\u043A\u0430-\u20AC");
    const auto image = folder / L"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430 \u20AC.bin";
    const auto listing = folder / L"\u041F\u0430\u0442\u0447 \u20AC.vkp";
    writeFileBytes(image, readFileBytes(inWork("c55.bin")));
    const ChildResult child = run(m_patch, {"-o", utf8(listing.wstring()), utf8(image.wstring())});
    EXPECT_EQ(child.exitCode, 0u) << child.err;
    EXPECT_TRUE(readFileBytes(listing) == readFileBytes(inWork("c55.out")));
    const auto missing = folder / L"\u20AC-missing.bin";
    const ChildResult failed = run(m_patch, {utf8(missing.wstring())});
    EXPECT_EQ(failed.exitCode, 1u);
    EXPECT_EQ(failed.err, "dravik-patch: Datei " + utf8(missing.wstring()) +
                              " kann nicht ge\xC3\xB6"
                              "ffnet werden\n");
}

} // namespace
} // namespace dravik::test
