#pragma once

// What every patch text that Dravik writes (the undo patch, the diff, the bundle, the port) is made of: bytes as
// upper-case hex pairs without separators, the records made of them beside base's address form, and the pragma
// lines and comment lines between records. Appending writes into the string's own buffer: no temporary strings.

#include "LineText.h"
#include "VkpPatch.h"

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

// The '#pragma enable NAME' and '#pragma disable NAME' lines (CR LF) that take the pragmas from `from` to `to`, in
// kPragmaNames' order. old_equal_ff is never written: every record that Dravik writes carries its OLD.
void appendPragmaLines(std::string& out, const Pragmas& from, const Pragmas& to);

// A comment line with its CR LF: ';', a blank and the text (';' alone for none). The text as appendCommentSafeText
// writes it, without blanks, control characters or a '\' at its end (a reader that continues a line ending in '\'
// would join the next one to it).
void appendCommentLine(std::string& out, std::string_view text);

// Text inside a comment line that goes on after it: its bytes as they are but for control characters (C0 and DEL:
// a line end among them, which would end the line), which become blanks.
void appendCommentSafeText(std::string& out, std::string_view text);

} // namespace dravik::vkp
