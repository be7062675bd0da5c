#include "VkpShow.h"

#include "HexText.h"

namespace dravik::vkp {

std::string showText(const Patch& patch)
{
    std::size_t length = 0;
    for (const PatchRecord& record : patch.records())
        length += 8 + 2 + 2 * (record.oldSize + record.newSize) + 1 + 2;
    std::string text;
    text.reserve(length);
    for (const PatchRecord& record : patch.records()) {
        appendPlainRecord(text, record.address,
                          record.hasOld() ? patch.oldBytes(record) : std::span<const std::uint8_t>(),
                          patch.newBytes(record));
    }
    return text;
}

} // namespace dravik::vkp
