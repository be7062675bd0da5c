#pragma once

// What the port's tests set up alike: the generated firmware pair (C55v24 the patches are made for, C55v25 the
// image they are ported to), made once in a test program; the patches they share; a folder of each test's own;
// and the files a port reads, written there.

#include "C166Firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace dravik::test {

// The bytes as a string, as a file holds them.
inline std::string byteString(const c166fw::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes the file whole, the folders on the way made.
inline void writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty folder of the running test's own, TempDir/PREFIX_TEST_PID (other builds' tests may run at the same
// time), removed with what it holds when the folder object goes.
class TestFolder {
public:
    explicit TestFolder(const std::string& prefix)
        : m_path(std::filesystem::path(::testing::TempDir()) /
                 (prefix + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path at(const std::string& name) const { return m_path / name; }
    // Writes the file at name below the folder; returns its path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const
    {
        writeBytes(at(name), bytes);
        return at(name);
    }

private:
    std::filesystem::path m_path;
};

} // namespace dravik::test

namespace dravik::test::c166fw {

// The pair, each made once in a test program: the patches' firmware and the image's.
inline const Firmware& firmwareV24()
{
    static const Firmware firmware = firstFirmware();
    return firmware;
}
inline const Firmware& firmwareV25()
{
    static const Firmware firmware = secondFirmware();
    return firmware;
}

// MOV R4, #data16 at a function's start given a new constant, 1234h: a record of two bytes.
inline std::vector<PatchBytes> constantChange(const Firmware& fw, int function)
{
    const std::size_t at = fw.at[static_cast<std::size_t>(function)] + 2;
    return {{at, slice(fw.image, at, 2), {0x34, 0x12}}};
}

// The same with the function's first eight bytes as OLD: found once in another firmware without FROM.
inline std::vector<PatchBytes> longConstantChange(const Firmware& fw, int function)
{
    const std::size_t at = fw.at[static_cast<std::size_t>(function)];
    Bytes changed = slice(fw.image, at, 8);
    changed[2] = 0x34;
    changed[3] = 0x12;
    return {{at, slice(fw.image, at, 8), changed}};
}

// The files a single port reads, written to a folder.
struct WrittenPortFiles {
    std::filesystem::path patch;
    std::filesystem::path image; // image.bin: the C55v25 firmware
    std::filesystem::path from;  // from.bin: the C55v24 firmware
};

inline WrittenPortFiles writePortFiles(const TestFolder& folder, const std::string& patchName,
                                       std::string_view patchText)
{
    return {folder.write(patchName, patchText), folder.write("image.bin", byteString(firmwareV25().image)),
            folder.write("from.bin", byteString(firmwareV24().image))};
}

} // namespace dravik::test::c166fw
