#include "patch/Listing.h"

#include "patch/Settings.h"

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

std::string formatAddress(std::uint32_t offset)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kHexDigits[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    while (count < 6)
        digits[count++] = '0';
    std::string text(static_cast<std::size_t>(count), '0');
    for (int i = 0; i < count; ++i)
        text[static_cast<std::size_t>(i)] = digits[count - 1 - i];
    return text;
}

std::string patchLine(std::uint32_t offset, std::string_view text)
{
    std::string line = formatAddress(offset);
    line += text;
    return line;
}

} // namespace dravik::listing
