#include "Listing.h"

#include "Settings.h"

namespace dravik::listing {

void addHeaderBlock(LineList& lines)
{
    lines.add("; ## Tolmera ##");
    lines.add(std::string("; ") + settings::kMakerHost);
    lines.add("; ");
    lines.add("; if you want to support me buy your GSM_Stuff here:");
    lines.add(std::string("; ") + settings::kSponsorHost);
    lines.add("; ");
    lines.add("; Invert Display Patch");
    lines.add("; ");
}

std::string modelLine(std::string_view modelName, std::uint8_t version)
{
    std::string line = "; ";
    for (char c : modelName)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    line += ", v";
    line += std::to_string(static_cast<unsigned>(version));
    return line;
}

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

int writeAddress(char* out, std::uint32_t offset)
{
    int digits = 6;
    while (digits < kMaxAddressDigits && (offset >> (4 * digits)) != 0)
        ++digits;
    for (int i = 0; i < digits; ++i)
        out[i] = kHexDigits[(offset >> (4 * (digits - 1 - i))) & 0xF];
    return digits;
}

std::string formatAddress(std::uint32_t offset)
{
    char digits[kMaxAddressDigits];
    return std::string(digits, static_cast<std::size_t>(writeAddress(digits, offset)));
}

std::string patchLine(std::uint32_t offset, std::string_view text)
{
    std::string line = formatAddress(offset);
    line += text;
    return line;
}

} // namespace dravik::listing
