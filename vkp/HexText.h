#pragma once

// The hexadecimal forms that the patch texts share: addresses of at least six upper-case digits, and bytes as
// upper-case pairs without separators. Appending writes into the string's own buffer: no temporary strings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dravik::vkp {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Six digits, more when the address needs them (up to eight).
void appendAddress(std::string& out, std::uint32_t address);
std::string formatAddress(std::uint32_t address);

void appendHexBytes(std::string& out, std::span<const std::uint8_t> bytes);

// A record in plain form with its CR LF, "ADDRESS: OLD NEW" ("ADDRESS: NEW" when oldBytes is empty): the line
// that every patch Dravik writes is made of.
void appendPlainRecord(std::string& out, std::uint32_t address, std::span<const std::uint8_t> oldBytes,
                       std::span<const std::uint8_t> newBytes);
void appendHexBytes(std::string& out, const std::uint8_t* bytes, std::size_t count);

// Two digits.
void appendHexByte(std::string& out, std::uint8_t byte);

// text with CR and LF each turned into a blank, so that it cannot end the comment line it stands in.
void appendCommentText(std::string& out, std::string_view text);

} // namespace dravik::vkp
