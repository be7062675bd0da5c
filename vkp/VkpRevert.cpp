#include "VkpRevert.h"

#include "HexText.h"
#include "RecordPlayback.h"

#include <cstring>

namespace dravik::vkp {

RevertReport checkRevert(const Patch& patch, const std::uint8_t* image, std::size_t size)
{
    const auto& records = patch.records();
    RevertReport report;
    report.records.resize(records.size());
    RecordPlayback playback(patch, image, size);
    for (std::size_t i = records.size(); i-- > 0;) {
        const PatchRecord& record = records[i];
        RevertRecordCheck& check = report.records[i];
        if (!record.pragmas.undo) {
            check.state = RevertState::Kept;
            ++report.kept;
        } else if (!record.hasOld()) {
            check.state = RevertState::NoOld;
            ++report.withoutOld;
        } else if (!playback.fits(i)) {
            check.state = RevertState::PastEnd;
            check.mismatchAddress = record.address < size ? size : record.address;
            ++report.mismatches;
        } else {
            const std::uint8_t* bytes = playback.bytes(i);
            const auto oldBytes = patch.oldBytes(record);
            if (holdsNew(patch, record, bytes)) {
                check.state = RevertState::Reverts;
                ++report.reverts;
                playback.write(i, oldBytes.first(record.newSize));
            } else if (std::memcmp(bytes, oldBytes.data(), oldBytes.size()) == 0) {
                check.state = RevertState::AlreadyReverted;
                ++report.alreadyReverted;
            } else {
                check.state = RevertState::Mismatch;
                ++report.mismatches;
                const auto newBytes = patch.newBytes(record);
                std::size_t at = firstDifference(bytes, newBytes.data(), newBytes.size());
                std::uint8_t expected = at < newBytes.size() ? newBytes[at] : 0;
                if (at == newBytes.size()) {
                    at += firstDifference(bytes + at, oldBytes.data() + at, oldBytes.size() - at);
                    expected = oldBytes[at];
                }
                check.mismatchAddress = std::uint64_t{record.address} + at;
                check.imageByte = bytes[at];
                check.expectedByte = expected;
            }
        }
    }
    return report;
}

namespace {
// The verdicts' texts, in the order of RevertState; a mismatch names its address and bytes instead.
constexpr const char* kStateTexts[] = {
    "reverts",
    "already reverted",
    "NEW not found",
    "NEW not found: the record runs past the image's end",
    "cannot be undone: the record has no OLD bytes",
    "kept: undo is disabled for this record",
};
} // namespace

std::string revertText(const Patch& patch, const RevertReport& report)
{
    std::string text;
    const auto& records = patch.records();
    for (std::size_t i = 0; i < records.size() && i < report.records.size(); ++i) {
        const RevertRecordCheck& check = report.records[i];
        appendRecordLabel(text, records[i]);
        if (check.state == RevertState::Mismatch) {
            text += "NEW not found at ";
            appendMismatch(text, check.mismatchAddress, check.imageByte, "the patch wrote", check.expectedByte);
        } else {
            text += kStateTexts[static_cast<std::size_t>(check.state)];
        }
        text += '\n';
    }
    text += "records: " + std::to_string(records.size()) + ", revert: " + std::to_string(report.reverts) +
            ", already reverted: " + std::to_string(report.alreadyReverted) +
            ", NEW not found: " + std::to_string(report.mismatches) +
            ", without OLD: " + std::to_string(report.withoutOld) + ", kept: " + std::to_string(report.kept) + " - ";
    if (!report.possible())
        text += "the patch cannot be undone";
    else if (report.fits())
        text += "the patch can be reverted";
    else
        text += "the patch does not fit this image";
    text += '\n';
    return text;
}

RevertResult revertPatch(const Patch& patch, std::uint8_t* image, std::size_t size)
{
    const auto& records = patch.records();
    RevertResult result;
    for (const PatchRecord& record : records)
        if (record.pragmas.undo && !record.hasOld())
            result.linesWithoutOld.push_back(record.line);
    if (!result.linesWithoutOld.empty()) {
        result.refused = true;
        return result;
    }
    for (std::size_t i = records.size(); i-- > 0;) {
        const PatchRecord& record = records[i];
        if (!record.pragmas.undo) {
            ++result.kept;
            continue;
        }
        if (image == nullptr || std::uint64_t{record.address} + record.span() > size ||
            !holdsNew(patch, record, image + record.address)) {
            ++result.skipped;
            continue;
        }
        std::memcpy(image + record.address, patch.oldBytes(record).data(), record.newSize);
        ++result.reverted;
    }
    return result;
}

} // namespace dravik::vkp
