#pragma once

// Synthetic fullflash images, the one source of their bytes for make-fullflash and the benchmarks, so that both
// make the very same bytes for the same seed: the fills, the display set-up's patterns, the signature. Nothing in
// them comes from a real phone. (The tests keep a reference of their own.)

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace dravik::synthetic {

// Uniformly random bytes.
void fillRandom(std::vector<std::uint8_t>& image, std::mt19937_64& random);

// Like a firmware dump: in 4 KiB pages, erased flash (FF), zero runs, and code-like bytes of a skewed
// distribution.
void fillFirmware(std::vector<std::uint8_t>& image, std::mt19937_64& random);

// The bytes of pattern A, B, C or D as the scan finds them; nothing for another name.
std::optional<std::vector<std::uint8_t>> patternBytes(char name);

// The whole image filled with the pattern back to back.
void fillWithPattern(std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& pattern);

// Writes the signature "SIEMENS", the model name (at most 16 bytes, padded with 0x00) and the version byte into
// the signature area of the 1 MiB block. False, with nothing written, when it does not fit.
bool plantSignature(std::vector<std::uint8_t>& image, std::size_t block, std::string_view model, std::uint8_t version);

// Copies bytes to offset; false, with nothing written, when they do not fit.
bool plantBytes(std::vector<std::uint8_t>& image, std::size_t offset, const std::vector<std::uint8_t>& bytes);

} // namespace dravik::synthetic
