#include "VkpPatch.h"

#include <stdexcept>

namespace dravik::vkp {

void Patch::addRecord(std::uint32_t address, std::span<const std::uint8_t> oldBytes, bool oldGiven,
                      std::span<const std::uint8_t> newBytes, const Pragmas& pragmas, std::uint32_t line)
{
    if (newBytes.empty())
        throw std::invalid_argument("a record needs new bytes");
    if (oldGiven && oldBytes.size() < newBytes.size())
        throw std::invalid_argument("a record's old bytes are shorter than its new bytes");
    if (!oldGiven && !oldBytes.empty())
        throw std::invalid_argument("old bytes given for a record without old bytes");
    const std::size_t span = oldBytes.size() > newBytes.size() ? oldBytes.size() : newBytes.size();
    if (span - 1 > 0xFFFFFFFFu - address)
        throw std::invalid_argument("a record runs past address FFFFFFFF");

    PatchRecord record;
    record.address = address;
    record.line = line;
    record.oldGiven = oldGiven;
    record.pragmas = pragmas;
    record.oldBegin = m_bytes.size();
    if (oldGiven) {
        m_bytes.insert(m_bytes.end(), oldBytes.begin(), oldBytes.end());
        record.oldSize = oldBytes.size();
    } else if (pragmas.oldEqualFf) {
        m_bytes.insert(m_bytes.end(), newBytes.size(), std::uint8_t{0xFF});
        record.oldSize = newBytes.size();
        record.oldFromFf = true;
    }
    record.newBegin = m_bytes.size();
    record.newSize = newBytes.size();
    m_bytes.insert(m_bytes.end(), newBytes.begin(), newBytes.end());
    m_records.push_back(record);
}

void Patch::reserve(std::size_t records, std::size_t bytes)
{
    m_records.reserve(records);
    m_bytes.reserve(bytes);
}

} // namespace dravik::vkp
