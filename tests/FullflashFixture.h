#pragma once

// Fullflash images built in the tests: a fill, the signature planted in a block, patterns planted at offsets.

#include "Settings.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace dravik::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMiB = 0x100000;

inline Bytes patternA()
{
    Bytes bytes(34, 0x11);
    for (int k = 0; k < 8; ++k)
        bytes[4 * k] = 0x4A;
    bytes[32] = 0xB9;
    bytes[33] = 0xAB;
    return bytes;
}
inline const Bytes kPatternB = {0xDC, 0x4D, 0x48, 0x4A, 0x3D, 0x0A};
inline const Bytes kPatternC = {0xDC, 0x4D, 0x48, 0x5A, 0x3D, 0x03};
inline const Bytes kPatternD = {0x0D, 0x08, 0x48, 0xC1, 0x2D, 0x06};

inline void plant(Bytes& image, std::size_t offset, const Bytes& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image.at(offset + i) = bytes[i];
}

// Writes the signature, the 16 name bytes (padded with 0x00) and the version into block's signature area.
inline void plantSignature(Bytes& image, std::size_t block, const Bytes& name, std::uint8_t version)
{
    const std::size_t start = block * kMiB;
    Bytes field(16, 0x00);
    for (std::size_t i = 0; i < name.size() && i < 16; ++i)
        field[i] = name[i];
    plant(image, start + 0x7FF70, field);
    plant(image, start + 0x7FF80, {'S', 'I', 'E', 'M', 'E', 'N', 'S'});
    image.at(start + 0x7FF50) = version;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The eight header lines, with the host names this build was configured with.
inline std::vector<std::string> headerLines()
{
    return {"; ## Tolmera ##",
            std::string("; ") + settings::kMakerHost,
            "; ",
            "; if you want to support me buy your GSM_Stuff here:",
            std::string("; ") + settings::kSponsorHost,
            "; ",
            "; Invert Display Patch",
            "; "};
}

// A listing as the memo holds it: the header lines, then tail.
inline std::vector<std::string> withHeader(std::vector<std::string> tail)
{
    std::vector<std::string> lines = headerLines();
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

inline std::string crlfText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// An image whose model name holds a no-break space and 0xFF, with pattern A at 0x100, and its whole listing:
// the bytes that saving right after opening it must write.
struct SaveSample {
    Bytes image;
    std::vector<std::string> listing;
};

inline SaveSample saveSample()
{
    SaveSample sample{Bytes(2 * kMiB, 0x00), headerLines()};
    plantSignature(sample.image, 0, {'S', '4', '5', 0xA0, 0xFF}, 255);
    plant(sample.image, 0x100, patternA());
    sample.listing.insert(sample.listing.end(), {"; S45\xA0\xFF, v255", ""});
    for (const char* address : {"000100", "000104", "000108", "00010C", "000110", "000114", "000118", "00011C"})
        sample.listing.push_back(std::string(address) + ": 4A 3A");
    return sample;
}

} // namespace dravik::test
