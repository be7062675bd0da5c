#pragma once

// The pattern language that porters use to find code in a firmware: hex bytes (4A), any byte (??), a half-byte
// mask (4?, ?A), a bit mask ([1111....], '.' any bit), separated by blanks, tabs, commas or nothing (DA??0222),
// and an optional offset corrector at its end (+ 20, -0x4; hex either way) added to each match's offset.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dravik::vkp {

// A parsed pattern: per byte a value and a mask. An image byte b matches byte i when (b & masks[i]) == values[i];
// values hold no bit outside their mask, so a ?? is value 0, mask 0. Made only by parsePattern, for find; the
// port marks the address fields it leaves open in a mask of its own.
struct BytePattern {
    std::vector<std::uint8_t> values;
    std::vector<std::uint8_t> masks;
    // Added to the offset of each match's first byte to give the address the match reports.
    std::int64_t corrector = 0;

    std::size_t size() const { return values.size(); }
    // Whether the size() bytes at bytes match; the caller makes sure that they all lie in its buffer.
    bool matchesAt(const std::uint8_t* bytes) const;
    // Whether some byte has a mask other than 0: a pattern of ?? alone matches everywhere and says nothing.
    bool hasFixedBits() const;
};

// Why a pattern text is wrong: the 1-based column of the first character of the token at fault (0 when it is
// the pattern as a whole) and the message, e.g. column 7, "'G4' is not a hex byte".
struct PatternError {
    std::size_t column = 0;
    std::string message;
};

// The pattern the text describes, or the first thing wrong with it.
std::variant<BytePattern, PatternError> parseBytePattern(std::string_view text);

} // namespace dravik::vkp
