#include "VkpCheck.h"

#include "HexText.h"
#include "RecordPlayback.h"

namespace dravik::vkp {

namespace {

// The states and counts from oldFound and newFound.
void finish(CheckReport& report)
{
    for (RecordCheck& check : report.records) {
        if (check.newFound) {
            check.state = RecordState::Applied;
            ++report.applied;
        } else if (check.oldFound) {
            check.state = RecordState::Applies;
            ++report.applies;
        } else {
            check.state = RecordState::Conflict;
            ++report.conflicts;
        }
    }
}

} // namespace

CheckVerdict CheckReport::verdict() const
{
    bool allOld = true;
    bool allNew = true;
    for (const RecordCheck& record : records) {
        allOld = allOld && record.oldFound;
        allNew = allNew && record.newFound;
    }
    if (allNew)
        return CheckVerdict::Applied;
    if (allOld)
        return CheckVerdict::Applies;
    return conflicts > 0 ? CheckVerdict::Conflict : CheckVerdict::PartlyApplied;
}

CheckReport checkPatch(const Patch& patch, const std::uint8_t* image, std::size_t size)
{
    const auto& records = patch.records();
    CheckReport report;
    report.records.resize(records.size());
    RecordPlayback playback(patch, image, size);
    const bool shared = playback.shared();

    // Top to bottom: does each record find OLD?
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PatchRecord& record = records[i];
        RecordCheck& check = report.records[i];
        if (!playback.fits(i)) {
            check.pastEnd = true;
            check.conflictAddress = record.address < size ? size : record.address;
            continue;
        }
        const std::uint8_t* bytes = playback.bytes(i);
        if (record.hasOld()) {
            const auto oldBytes = patch.oldBytes(record);
            const std::size_t at = firstDifference(bytes, oldBytes.data(), oldBytes.size());
            check.oldFound = at == oldBytes.size();
            if (!check.oldFound) {
                check.conflictAddress = std::uint64_t{record.address} + at;
                check.imageByte = bytes[at];
                check.expectedByte = oldBytes[at];
            }
        } else {
            check.oldFound = true;
        }
        if (shared)
            playback.write(i, patch.newBytes(record));
        else
            check.newFound = holdsNew(patch, record, bytes); // what the records below do cannot reach it
    }
    if (!shared) {
        finish(report);
        return report;
    }

    // Bottom to top: does each record find NEW once the records below it are put back? A record below without
    // OLD cannot be put back: its bytes are judged as the whole patch leaves them, by it alone.
    playback.restart();
    for (std::size_t i = records.size(); i-- > 0;) {
        const PatchRecord& record = records[i];
        RecordCheck& check = report.records[i];
        if (!playback.fits(i))
            continue;
        check.newFound = holdsNew(patch, record, playback.bytes(i), playback.coverage(i));
        if (check.newFound && record.hasOld())
            playback.write(i, patch.oldBytes(record).first(record.newSize));
        else if (check.newFound)
            playback.cover(i);
    }

    finish(report);
    return report;
}

void appendRecordCheck(std::string& out, const PatchRecord& record, const RecordCheck& check)
{
    appendRecordLabel(out, record);
    switch (check.state) {
    case RecordState::Applies:
        out += record.hasOld() ? "applies" : "applies (no OLD bytes to compare)";
        break;
    case RecordState::Applied:
        out += "already applied";
        break;
    case RecordState::Conflict:
        if (check.pastEnd) {
            out += "conflict: the record runs past the image's end";
        } else {
            out += "conflict at ";
            appendMismatch(out, check.conflictAddress, check.imageByte, "OLD has", check.expectedByte);
        }
        break;
    }
}

std::string firstConflictText(const Patch& patch, const CheckReport& report)
{
    std::string text;
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        if (report.records[i].state == RecordState::Conflict) {
            appendRecordCheck(text, patch.records()[i], report.records[i]);
            break;
        }
    }
    return text;
}

std::string checkText(const Patch& patch, const CheckReport& report)
{
    std::string text;
    const auto& records = patch.records();
    for (std::size_t i = 0; i < records.size() && i < report.records.size(); ++i) {
        appendRecordCheck(text, records[i], report.records[i]);
        text += '\n';
    }
    text += "records: " + std::to_string(records.size()) + ", apply: " + std::to_string(report.applies) +
            ", already applied: " + std::to_string(report.applied) +
            ", conflicts: " + std::to_string(report.conflicts) + " - ";
    switch (report.verdict()) {
    case CheckVerdict::Applies:
        text += "the patch applies";
        break;
    case CheckVerdict::Applied:
        text += "the patch is applied already";
        break;
    case CheckVerdict::PartlyApplied:
    case CheckVerdict::Conflict:
        text += "the patch does not fit this image";
        break;
    }
    text += '\n';
    return text;
}

} // namespace dravik::vkp
