/*
 * Appends the pieces of patch text to a caller's string, taking digits from kUpperHexDigits and
 * ending each line with CR LF.
 */
#include "HexText.h"

namespace dravik::vkp {

// Grows the string once and writes through a pointer, high nibble first: the byte 0x3A becomes
// "3A".
void appendHexBytes(std::string& out, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t at = out.size();
    out.resize(at + 2 * count);
    char* p = out.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
        *p++ = kUpperHexDigits[bytes[i] >> 4];
        *p++ = kUpperHexDigits[bytes[i] & 0xF];
    }
}

void appendHexBytes(std::string& out, std::span<const std::uint8_t> bytes)
{
    appendHexBytes(out, bytes.data(), bytes.size());
}

void appendHexByte(std::string& out, std::uint8_t byte)
{
    out += kUpperHexDigits[byte >> 4];
    out += kUpperHexDigits[byte & 0xF];
}

void appendPlainRecord(std::string& out, std::uint32_t address, std::span<const std::uint8_t> oldBytes,
                       std::span<const std::uint8_t> newBytes)
{
    appendAddress(out, address);
    out += ": ";
    if (!oldBytes.empty()) {
        appendHexBytes(out, oldBytes);
        out += ' ';
    }
    appendHexBytes(out, newBytes);
    out += "\r\n";
}

void appendPragmaLines(std::string& out, const Pragmas& from, const Pragmas& to)
{
    for (const PragmaName& pragma : kPragmaNames) {
        if (pragma.flag == &Pragmas::oldEqualFf || from.*pragma.flag == to.*pragma.flag)
            continue;
        out += to.*pragma.flag ? "#pragma enable " : "#pragma disable ";
        out += pragma.name;
        out += "\r\n";
    }
}

void appendCommentLine(std::string& out, std::string_view text)
{
    while (!text.empty() && (text.back() == '\\' || text.back() == ' ' ||
                             static_cast<unsigned char>(text.back()) < 0x20 || text.back() == 0x7F))
        text.remove_suffix(1);
    out += ';';
    if (!text.empty())
        out += ' ';
    appendCommentSafeText(out, text);
    out += "\r\n";
}

void appendCommentSafeText(std::string& out, std::string_view text)
{
    // The unsigned cast keeps bytes from 0x80 up, such as UTF-8 sequences, unchanged.
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
}

} // namespace dravik::vkp
