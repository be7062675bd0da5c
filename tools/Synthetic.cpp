/*
 * Produces the bytes of synthetic images from a caller's seeded generator, so that one seed and
 * size give one image. Two fills draw from std::mt19937_64, and a third repeats a fixed pattern
 * from patternBytes. Two planters then overwrite a signature area or any span. Every fill writes
 * every byte of the image, so planting has to follow filling. Each planter checks its bounds
 * before its first write and leaves the image unchanged when it fails.
 */
#include "Synthetic.h"

#include <algorithm>
#include <cstring>

namespace dravik::synthetic {

namespace {
constexpr std::size_t kBlockSize = 0x100000;
// Offsets from a block's start: the 16-byte model area ends exactly where the signature begins,
// and the version byte lies below both, so the signature's end is the highest byte written.
constexpr std::size_t kVersionOffset = 0x7FF50;
constexpr std::size_t kModelNameOffset = 0x7FF70;
constexpr std::size_t kModelNameLength = 16;
constexpr std::size_t kSignatureOffset = 0x7FF80;
constexpr std::string_view kSignature = "SIEMENS";
} // namespace

void fillRandom(std::vector<std::uint8_t>& image, std::mt19937_64& random)
{
    const std::size_t size = image.size();
    // Whole 8-byte words go in the host's byte order; a 13-byte image takes one word for bytes
    // 0–7, then five more draws, one low byte each for bytes 8–12.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(image.data() + i, &word, 8);
    }
    for (std::size_t i = size / 8 * 8; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(random());
}

void fillFirmware(std::vector<std::uint8_t>& image, std::mt19937_64& random)
{
    constexpr std::size_t kPage = 4096;
    std::geometric_distribution<int> skewed(0.05);
    for (std::size_t page = 0; page < image.size(); page += kPage) {
        const std::size_t end = std::min(image.size(), page + kPage);
        // One draw per 4096-byte page picks its kind: 0–3 erased (0xFF), 4 zero, 5–9 geometric
        // values (p 0.05), which wrap modulo 256 on the cast.
        const unsigned kind = random() % 10;
        if (kind < 4) {
            std::memset(image.data() + page, 0xFF, end - page);
        } else if (kind < 5) {
            std::memset(image.data() + page, 0x00, end - page);
        } else {
            for (std::size_t i = page; i < end; ++i)
                image[i] = static_cast<std::uint8_t>(skewed(random));
        }
    }
}

std::optional<std::vector<std::uint8_t>> patternBytes(char name)
{
    switch (name) {
    case 'A': {
        std::vector<std::uint8_t> bytes(34, 0x11);
        for (int k = 0; k < 8; ++k)
            bytes[4 * static_cast<std::size_t>(k)] = 0x4A;
        bytes[32] = 0xB9;
        bytes[33] = 0xAB;
        return bytes;
    }
    case 'B':
        return std::vector<std::uint8_t>{0xDC, 0x4D, 0x48, 0x4A, 0x3D, 0x0A};
    case 'C':
        return std::vector<std::uint8_t>{0xDC, 0x4D, 0x48, 0x5A, 0x3D, 0x03};
    case 'D':
        return std::vector<std::uint8_t>{0x0D, 0x08, 0x48, 0xC1, 0x2D, 0x06};
    default:
        return std::nullopt;
    }
}

void fillWithPattern(std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& pattern)
{
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = pattern[i % pattern.size()];
}

bool plantSignature(std::vector<std::uint8_t>& image, std::size_t block, std::string_view model, std::uint8_t version)
{
    const std::size_t start = block * kBlockSize;
    // Only the signature's end is checked, since by the layout above it bounds every write: block
    // 3 of a 4 MiB image ends at 0x37FF87 and fits, block 4 fails.
    if (model.size() > kModelNameLength || start + kSignatureOffset + kSignature.size() > image.size())
        return false;
    std::memset(image.data() + start + kModelNameOffset, 0x00, kModelNameLength);
    std::memcpy(image.data() + start + kModelNameOffset, model.data(), model.size());
    std::memcpy(image.data() + start + kSignatureOffset, kSignature.data(), kSignature.size());
    image[start + kVersionOffset] = version;
    return true;
}

bool plantBytes(std::vector<std::uint8_t>& image, std::size_t offset, const std::vector<std::uint8_t>& bytes)
{
    // Tested in this order so that size - offset cannot wrap: a 100-byte image takes 2 bytes at
    // offset 98 but not 3.
    if (offset > image.size() || bytes.size() > image.size() - offset)
        return false;
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

} // namespace dravik::synthetic
