#include "RecordPlayback.h"

#include "HexText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dravik::vkp {

RecordPlayback::RecordPlayback(const Patch& patch, const std::uint8_t* image, std::size_t size)
    : m_patch(patch), m_image(image)
{
    const auto& records = patch.records();
    m_fits.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint64_t end = std::uint64_t{records[i].address} + records[i].span();
        m_fits[i] = image != nullptr && end <= size;
    }

    // The records of a listing come in ascending address order; only others need sorting to find shared bytes.
    bool sorted = true;
    std::uint64_t lastEnd = 0;
    for (std::size_t i = 0; i < records.size() && sorted; ++i) {
        if (!fits(i))
            continue;
        if (records[i].address < lastEnd)
            sorted = false;
        lastEnd = std::uint64_t{records[i].address} + records[i].span();
    }
    if (sorted)
        return;

    std::vector<std::pair<std::uint32_t, std::size_t>> order; // (address, index) of the records that fit
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        if (fits(i))
            order.emplace_back(records[i].address, i);
    std::sort(order.begin(), order.end());
    lastEnd = 0;
    for (std::size_t k = 0; k < order.size() && !m_shared; ++k) {
        const PatchRecord& record = records[order[k].second];
        if (k > 0 && record.address < lastEnd)
            m_shared = true;
        lastEnd = std::max(lastEnd, std::uint64_t{record.address} + record.span());
    }
    if (!m_shared)
        return;

    m_copyIndex.assign(records.size(), 0);
    std::size_t copySize = 0;
    for (const auto& [address, index] : order) {
        const std::uint64_t begin = address;
        const std::uint64_t end = begin + records[index].span();
        if (m_ranges.empty() || begin >= m_ranges.back().end) {
            m_ranges.push_back({begin, end, copySize});
            copySize += static_cast<std::size_t>(end - begin);
        } else if (end > m_ranges.back().end) {
            copySize += static_cast<std::size_t>(end - m_ranges.back().end);
            m_ranges.back().end = end;
        }
        m_copyIndex[index] = m_ranges.back().copyBegin + static_cast<std::size_t>(begin - m_ranges.back().begin);
    }
    m_copy.resize(copySize);
    restart();
}

const std::uint8_t* RecordPlayback::bytes(std::size_t index) const
{
    if (m_shared)
        return m_copy.data() + m_copyIndex[index];
    return m_image + m_patch.records()[index].address;
}

void RecordPlayback::write(std::size_t index, std::span<const std::uint8_t> data)
{
    if (!m_shared || data.empty())
        return;
    const std::size_t count = std::min(data.size(), m_patch.records()[index].span());
    std::memcpy(m_copy.data() + m_copyIndex[index], data.data(), count);
}

void RecordPlayback::cover(std::size_t index)
{
    if (!m_shared)
        return;
    const PatchRecord& record = m_patch.records()[index];
    std::memset(m_covered.data() + m_copyIndex[index], 1, std::min<std::size_t>(record.newSize, record.span()));
}

const std::uint8_t* RecordPlayback::coverage(std::size_t index) const
{
    return m_shared ? m_covered.data() + m_copyIndex[index] : nullptr;
}

void RecordPlayback::restart()
{
    m_covered.assign(m_copy.size(), 0);
    for (const Range& range : m_ranges)
        std::memcpy(m_copy.data() + range.copyBegin, m_image + range.begin,
                    static_cast<std::size_t>(range.end - range.begin));
}

std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::size_t i = 0;
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

bool holdsNew(const Patch& patch, const PatchRecord& record, const std::uint8_t* bytes, const std::uint8_t* covered)
{
    if (covered != nullptr) {
        const auto newBytes = patch.newBytes(record);
        for (std::size_t i = 0; i < newBytes.size(); ++i)
            if (covered[i] == 0 && bytes[i] != newBytes[i])
                return false;
        const auto oldBytes = patch.oldBytes(record);
        for (std::size_t i = record.newSize; i < record.oldSize; ++i)
            if (covered[i] == 0 && bytes[i] != oldBytes[i])
                return false;
        return true;
    }
    const auto newBytes = patch.newBytes(record);
    if (std::memcmp(bytes, newBytes.data(), newBytes.size()) != 0)
        return false;
    if (record.oldSize <= record.newSize)
        return true;
    const auto oldBytes = patch.oldBytes(record);
    return std::memcmp(bytes + record.newSize, oldBytes.data() + record.newSize, record.oldSize - record.newSize) == 0;
}

void appendRecordLabel(std::string& out, const PatchRecord& record)
{
    appendAddress(out, record.address);
    if (record.line != 0) {
        out += " (line ";
        out += std::to_string(record.line);
        out += ')';
    }
    out += ": ";
}

void appendMismatch(std::string& out, std::uint64_t address, std::uint8_t imageByte, std::string_view expected,
                    std::uint8_t expectedByte)
{
    appendAddress(out, static_cast<std::uint32_t>(address));
    out += ": the image holds ";
    appendHexByte(out, imageByte);
    out += ", ";
    out += expected;
    out += ' ';
    appendHexByte(out, expectedByte);
}

} // namespace dravik::vkp
