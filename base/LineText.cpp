#include "LineText.h"

#include <cstddef>

namespace dravik {

namespace {
constexpr int kLeastAddressDigits = 6;
}

int writeAddress(char* out, std::uint32_t address)
{
    int digits = kLeastAddressDigits;
    while (digits < kMaxAddressDigits && (address >> (4 * digits)) != 0)
        ++digits;
    for (int i = 0; i < digits; ++i)
        out[i] = kUpperHexDigits[(address >> (4 * (digits - 1 - i))) & 0xF];
    return digits;
}

void appendAddress(std::string& out, std::uint32_t address)
{
    char digits[kMaxAddressDigits];
    out.append(digits, static_cast<std::size_t>(writeAddress(digits, address)));
}

std::string formatAddress(std::uint32_t address)
{
    std::string text;
    appendAddress(text, address);
    return text;
}

void appendCommentText(std::string& out, std::string_view text)
{
    const std::size_t at = out.size();
    out += text;
    for (std::size_t i = at; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
    }
}

} // namespace dravik
