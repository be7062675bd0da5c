// The operating system's POSIX half: the contract that both halves keep (contracts/OsContract.h), run here, and
// what POSIX alone has: permission bits, symbolic links, FIFOs and devices, process limits, a tmpfs that fills up
// (in a private mount namespace, as root).

#include "FullflashFixture.h"
#include "contracts/OsContract.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PlatformError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dravik;
using namespace dravik::test;
namespace fs = std::filesystem;

namespace {

// Of this process's own: other builds' tests may run at the same time.
std::string tempPath(const std::string& name)
{
    return ::testing::TempDir() + "dravik_os_tests_" + std::to_string(::getpid()) + "_" + name;
}

// A fresh folder of the test's own.
class Folder {
public:
    explicit Folder(const std::string& name) : m_path(tempPath(name))
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path m_path;
};

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return "(no error)";
}

// Runs body in a child process and returns its wait status; body's return value is the child's exit status.
int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Mounts a tmpfs of the given size on folder, in a mount namespace of this process alone. Empty when it could
// be done, else why not.
std::string mountSmallFileSystem(const fs::path& folder, const char* size)
{
    if (::geteuid() != 0)
        return "needs root to mount a small file system";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "this sandbox forbids a private mount namespace";
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "this sandbox forbids mounting a tmpfs";
    return {};
}

} // namespace

// ---- the contract's hooks

namespace dravik::test::oscontract {

void makeSparseFile(const fs::path& path, std::uint64_t size)
{
    {
        std::ofstream(path).close();
    }
    fs::resize_file(path, size); // a hole: no disk used
}

namespace {

// Standard output and error moved onto other descriptors, the old ones kept aside.
class DescriptorRedirection final : public StreamRedirection {
public:
    DescriptorRedirection(int out, int err)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        if (err != out)
            ::close(err);
    }
    ~DescriptorRedirection() override
    {
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
    }

private:
    int m_savedOut;
    int m_savedErr;
};

int createEmpty(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

} // namespace

std::unique_ptr<StreamRedirection> redirectStandardStreams(const fs::path& out, const fs::path& err)
{
    return std::make_unique<DescriptorRedirection>(createEmpty(out), createEmpty(err));
}

std::unique_ptr<StreamRedirection> refuseStandardStreams()
{
    // Every write to /dev/full fails with ENOSPC, as on a full disk.
    return std::make_unique<DescriptorRedirection>(::open("/dev/full", O_WRONLY | O_CLOEXEC),
                                                   ::open("/dev/full", O_WRONLY | O_CLOEXEC));
}

// SIGINT, SIGTERM and SIGHUP, each raised by a child process in the middle of its write.
std::vector<InterruptRun> interruptWhileReplacing(const fs::path& target)
{
    std::vector<InterruptRun> runs;
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        const int status = inChild([&, signal = signal] {
            os::removeTemporariesOnInterrupt();
            os::FileReplacer file(target);
            file.write(std::string(1 << 20, 'x'));
            ::raise(signal);
            return 3; // lived on past the signal
        });
        // The child reaches the signal unless it failed before: it ends by the signal or with status 3.
        const bool ended = WIFSIGNALED(status) && WTERMSIG(status) == signal;
        runs.push_back({name, ended || (WIFEXITED(status) && WEXITSTATUS(status) == 3), ended});
    }
    return runs;
}

} // namespace dravik::test::oscontract

// ---- reading an image

TEST(Loading, WhatIsNoRegularFileCannotBeOpened)
{
    const std::string fifo = tempPath("fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(messageOf([&] { os::readImageFile(path); }), "Datei " + path +
                                                                   " kann nicht ge\xC3\xB6"
                                                                   "ffnet werden")
            << path;
    }
    ::unlink(fifo.c_str());
}

// A FIFO under a patch's name is refused at once, not waited on; so are devices.
TEST(Loading, TextFilesThatAreNoRegularFilesAreRefusedAtOnce)
{
    const std::string fifo = tempPath("fifo.vkp");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string buffer;
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(messageOf([&] { os::readTextFile(path, buffer); }), "Datei " + path +
                                                                          " kann nicht ge\xC3\xB6"
                                                                          "ffnet werden")
            << path;
    }
    ::unlink(fifo.c_str());
}

// Names of the process's own streams, and links to them, name that stream; a dangling link names where it points.
TEST(FileIdentity, StreamNamesAndDanglingLinks)
{
    EXPECT_EQ(os::streamNumberOf("/dev/stdout"), 1);
    EXPECT_EQ(os::streamNumberOf("/dev/stderr"), 2);
    EXPECT_EQ(os::streamNumberOf("/dev/fd/7"), 7);
    EXPECT_EQ(os::streamNumberOf("/proc/self/fd/12"), 12);
    for (const char* other : {"/dev/stdoutx", "/dev/fd/", "/dev/fd/1x", "/dev/fd/+1", "/proc/1/fd/1", "stdout"})
        EXPECT_EQ(os::streamNumberOf(other), std::nullopt) << other;
    const std::string link = tempPath("dangling-link");
    const std::string target = tempPath("target-not-made");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(std::filesystem::path(target).filename().c_str(), link.c_str()), 0);
    EXPECT_TRUE(os::namesSameTarget(link, target));
    EXPECT_TRUE(os::namesSameTarget(target, link));
    EXPECT_FALSE(os::namesSameTarget(link, tempPath("something-else")));
    EXPECT_TRUE(os::namesSameTarget("/dev/stdout", "/dev/fd/1"));
    ::unlink(link.c_str());
}

// A file that ends before the size it had when it was opened (sysfs files say 4096 bytes and hold a few).
TEST(Loading, FileShorterThanItsSizeIsAReadError)
{
    const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"};
    for (const char* path : candidates) {
        struct stat status {};
        if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 1000)
            continue;
        try {
            os::readImageFile(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const PlatformError& error) {
            EXPECT_STREQ(error.what(), "Stream-Lesefehler");
        }
        return;
    }
    GTEST_SKIP() << "no sysfs file here that reads shorter than its size";
}

// Where no second thread can be started (a process limit), the image is read by one; nothing aborts.
TEST(Loading, WithoutASecondThreadTheImageIsReadByOne)
{
    const Bytes bytes = randomBytes(17 * kMiB, 11);
    const std::string path = tempPath("threadless.bin");
    writeFile(path, bytes);
    ::chmod(path.c_str(), 0644);
    const int status = inChild([&] {
        // Root is not held to the process limit: be nobody for it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0)
            return 11;
        try {
            const FullflashImage image = os::readImageFile(path);
            return std::equal(bytes.begin(), bytes.end(), image.data()) ? 0 : 12;
        } catch (const PlatformError&) {
            return 13;
        }
    });
    ::unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// A buffer that the address space cannot hold gives the out-of-memory message, not an abort.
TEST(Loading, ABufferThatCannotBeHadIsOutOfMemory)
{
    const std::string path = tempPath("large.bin");
    {
        std::ofstream(path).close();
    }
    fs::resize_file(path, std::uintmax_t(256) << 20); // sparse
    const int status = inChild([&] {
        const rlimit small{rlim_t(160) << 20, rlim_t(160) << 20};
        if (::setrlimit(RLIMIT_AS, &small) != 0)
            return 10;
        const std::string message = messageOf([&] { os::readImageFile(path); });
        return message == messages::kOutOfMemory ? 0 : 11;
    });
    ::unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// ---- replacing a file

TEST(FileReplacer, ReplacesTheWholeFileAndKeepsItsPermissionBits)
{
    Folder folder("replace");
    const fs::path target = folder / "patch.vkp";
    writeFile(target, bytesOf("an old listing that is longer than the new one\r\n"));
    ::chmod(target.c_str(), 0600);
    os::replaceFile(target, "new\r\n");
    EXPECT_EQ(readFile(target), "new\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"patch.vkp"});

    // A new file gets the bits any new file gets; nothing written still makes a file.
    const mode_t mask = ::umask(022);
    os::replaceFile(folder / "fresh.vkp", "");
    ::umask(mask);
    EXPECT_EQ(readFile(folder / "fresh.vkp"), "");
    EXPECT_EQ(fs::status(folder / "fresh.vkp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A link stays a link: the file it points to is replaced, or made when the link dangles. A link that leads round
// in a loop has no such file: it is refused and stays as it was.
TEST(FileReplacer, LinksStayAndALoopIsRefused)
{
    Folder folder("link");
    fs::create_directories(folder / "real");
    writeFile(folder / "real" / "patch.vkp", bytesOf("old"));
    fs::create_symlink("real/patch.vkp", folder / "link.vkp");
    fs::create_symlink("link.vkp", folder / "link-to-link.vkp");
    fs::create_symlink("real/made.vkp", folder / "dangling.vkp");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    fs::create_symlink("loop-a", folder / "into-loop");
    const auto names = folder.names();

    os::replaceFile(folder / "link.vkp", "new");
    EXPECT_EQ(readFile(folder / "real" / "patch.vkp"), "new");
    os::replaceFile(folder / "link-to-link.vkp", "newer");
    EXPECT_EQ(readFile(folder / "real" / "patch.vkp"), "newer");
    os::replaceFile(folder / "dangling.vkp", "made");
    EXPECT_EQ(readFile(folder / "real" / "made.vkp"), "made");
    for (const char* loop : {"loop-a", "loop-b", "into-loop"}) {
        EXPECT_EQ(messageOf([&] { os::replaceFile(folder / loop, "new"); }),
                  "Datei " + (folder / loop).string() + " kann nicht erstellt werden")
            << loop;
    }
    EXPECT_EQ(folder.names(), names);
    for (const std::string& name : names)
        EXPECT_TRUE(name == "real" || fs::is_symlink(fs::symlink_status(folder / name))) << name;
    EXPECT_EQ(fs::read_symlink(folder / "loop-a"), "loop-b");
    EXPECT_EQ(fs::read_symlink(folder / "loop-b"), "loop-a");
    EXPECT_EQ((std::vector<std::string>{"made.vkp", "patch.vkp"}), [&] {
        std::vector<std::string> inside;
        for (const auto& entry : fs::directory_iterator(folder / "real"))
            inside.push_back(entry.path().filename().string());
        std::sort(inside.begin(), inside.end());
        return inside;
    }());
}

TEST(FileReplacer, DevicesAreWrittenInPlace)
{
    os::replaceFile("/dev/null", "listing\r\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(messageOf([] { os::replaceFile("/dev/full", "listing\r\n"); }), messages::kWriteError);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A full file system: the write fails, the old file survives whole, the temporary goes, and the failure says so.
// Small listings (the usual case) too: the failure is found before anything is renamed.
TEST(FileReplacer, AFullFileSystemKeepsTheOldFile)
{
    Folder folder("full");
    const std::string refused = mountSmallFileSystem(folder.path(), "64k");
    if (!refused.empty())
        GTEST_SKIP() << refused;
    writeFile(folder / "old.vkp", bytesOf("old\r\n"));
    {
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    for (const std::size_t size : {std::size_t(100), std::size_t(200000)}) {
        const std::string message = messageOf([&] { os::replaceFile(folder / "old.vkp", std::string(size, 'n')); });
        EXPECT_EQ(message, messages::kWriteError) << size;
        EXPECT_EQ(readFile(folder / "old.vkp"), "old\r\n") << size;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"filler", "old.vkp"})) << size;
    }
    ::umount(folder.path().c_str());
}

// ---- file identity

TEST(FileIdentity, SameFileThroughSymbolicLinks)
{
    Folder folder("identity");
    writeFile(folder / "a.bin", bytesOf("a"));
    fs::create_symlink("a.bin", folder / "soft.bin");
    fs::create_symlink("soft.bin", folder / "soft-to-soft.bin");
    fs::create_symlink("missing.bin", folder / "dangling.bin");
    EXPECT_TRUE(os::isSameFile(folder / "a.bin", folder / "soft.bin"));
    EXPECT_TRUE(os::isSameFile(folder / "soft-to-soft.bin", folder / "a.bin"));
    EXPECT_FALSE(os::isSameFile(folder / "dangling.bin", folder / "dangling.bin"));
}
