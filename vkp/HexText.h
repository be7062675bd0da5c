#pragma once

// The hexadecimal forms that the patch texts share: bytes as upper-case pairs without separators, and the records
// made of them, beside base's address form. Appending writes into the string's own buffer: no temporary strings.

#include "LineText.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dravik::vkp {

void appendHexBytes(std::string& out, std::span<const std::uint8_t> bytes);

// A record in plain form with its CR LF, "ADDRESS: OLD NEW" ("ADDRESS: NEW" when oldBytes is empty): the line
// that every patch Dravik writes is made of.
void appendPlainRecord(std::string& out, std::uint32_t address, std::span<const std::uint8_t> oldBytes,
                       std::span<const std::uint8_t> newBytes);
void appendHexBytes(std::string& out, const std::uint8_t* bytes, std::size_t count);

// Two digits.
void appendHexByte(std::string& out, std::uint8_t byte);

} // namespace dravik::vkp
