#include "HexText.h"

namespace dravik::vkp {

void appendAddress(std::string& out, std::uint32_t address)
{
    int digits = 6;
    while (digits < 8 && (address >> (4 * digits)) != 0)
        ++digits;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(digits));
    for (int i = 0; i < digits; ++i)
        out[at + static_cast<std::size_t>(i)] = kUpperHexDigits[(address >> (4 * (digits - 1 - i))) & 0xF];
}

std::string formatAddress(std::uint32_t address)
{
    std::string text;
    appendAddress(text, address);
    return text;
}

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

void appendCommentText(std::string& out, std::string_view text)
{
    for (char c : text)
        out += (c == '\r' || c == '\n') ? ' ' : c;
}

} // namespace dravik::vkp
