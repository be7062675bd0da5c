#include "VkpApply.h"

#include "HexText.h"
#include "RecordPlayback.h"

#include <cstring>
#include <vector>

namespace dravik::vkp {

namespace {

bool fitsImage(const PatchRecord& record, std::size_t size)
{
    return std::uint64_t{record.address} + record.span() <= size;
}

} // namespace

ApplyResult applyPatch(const Patch& patch, std::uint8_t* image, std::size_t size)
{
    ApplyResult result;
    for (const PatchRecord& record : patch.records()) {
        if (image == nullptr || !fitsImage(record, size)) {
            ++result.skipped;
            continue;
        }
        const auto newBytes = patch.newBytes(record);
        std::memcpy(image + record.address, newBytes.data(), newBytes.size());
        ++result.written;
    }
    return result;
}

std::string repairText(const Patch& patch, const std::uint8_t* originalImage, std::size_t size,
                       const RepairHeader& header)
{
    const auto& records = patch.records();
    RecordPlayback playback(patch, originalImage, size);

    // What each record finds under NEW, top to bottom; kept in one store, record after record.
    std::vector<std::uint8_t> found;
    std::vector<std::size_t> foundAt(records.size(), 0);
    std::size_t length = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!playback.fits(i))
            continue;
        foundAt[i] = found.size();
        found.insert(found.end(), playback.bytes(i), playback.bytes(i) + records[i].newSize);
        playback.write(i, patch.newBytes(records[i]));
        length += 8 + 2 + 4 * records[i].newSize + 1 + 2;
    }

    std::string text;
    appendCommentLine(text,
                      "Repair patch: undoes " + std::string(header.patchName) + " on " + std::string(header.imageName));
    appendCommentLine(text, "Applied to the patched image, it puts back the bytes that " +
                                std::string(header.imageName) + " held before, last record first.");
    appendCommentLine(text, {});
    text.reserve(text.size() + length);
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!playback.fits(i))
            continue;
        appendPlainRecord(text, records[i].address, patch.newBytes(records[i]),
                          {found.data() + foundAt[i], records[i].newSize});
    }
    return text;
}

} // namespace dravik::vkp
