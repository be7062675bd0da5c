#pragma once

// The fills of synthetic fullflash images, shared by make-fullflash and the benchmarks so that both make the very
// same bytes for the same seed. Nothing in them comes from a real phone.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace dravik::synthetic {

// Uniformly random bytes.
inline void fillRandom(std::vector<std::uint8_t>& image, std::mt19937_64& random)
{
    const std::size_t size = image.size();
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(image.data() + i, &word, 8);
    }
    for (std::size_t i = size / 8 * 8; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(random());
}

// Like a firmware dump: in 4 KiB pages, erased flash (FF), zero runs, and code-like bytes of a skewed
// distribution.
inline void fillFirmware(std::vector<std::uint8_t>& image, std::mt19937_64& random)
{
    constexpr std::size_t kPage = 4096;
    std::geometric_distribution<int> skewed(0.05);
    for (std::size_t page = 0; page < image.size(); page += kPage) {
        const std::size_t end = std::min(image.size(), page + kPage);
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

} // namespace dravik::synthetic
