#include "C166CodeReading.h"

#include "C166Instructions.h"

#include <algorithm>

namespace dravik::vkp::c166 {

FirmwareReading::FirmwareReading(const std::uint8_t* bytes, std::size_t size) : m_flags(size, 0)
{
    const std::uint32_t base = imageBase(size);
    std::vector<std::size_t> undefined;
    // Known code starts: the targets of the calls and jumps that a walk from the first byte meets.
    for (std::size_t at = 0; at + 4 <= size;) {
        const std::size_t length = walkLength(bytes[at]);
        const Operand operand = opcode(bytes[at]).operand;
        if (operand == Operand::FarTarget || operand == Operand::SegmentTarget) {
            const std::uint32_t target = codeTarget(&bytes[at], base + static_cast<std::uint32_t>(at));
            const std::optional<std::size_t> offset = offsetOfAddress(target, size);
            if (offset && *offset % 2 == 0)
                m_flags[*offset] |= kEntry;
        }
        at += length;
    }
    // The walk from the first byte, taken into step again at each known code start it would pass over.
    for (std::size_t at = 0; at + 2 <= size;) {
        m_flags[at] |= kStart;
        if (opcode(bytes[at]).length == 0)
            undefined.push_back(at);
        const std::size_t length = walkLength(bytes[at]);
        at += length == 4 && at + 2 < size && (m_flags[at + 2] & kEntry) != 0 ? 2 : length;
    }
    // Walks out of step: one begun in the middle of a 4-byte instruction (at its third byte) runs beside the
    // walk until it lands on one of its instructions. Where such a walk begun 32 to 64 bytes before a byte has
    // not landed by then, the reading at that byte depends on where it was begun.
    for (std::size_t at = 0; at + 4 <= size; at += 2) {
        if ((m_flags[at] & kStart) == 0)
            continue;
        const std::size_t length = walkLength(bytes[at]);
        if (length == 4 && (m_flags[at + 2] & kStart) == 0) {
            std::size_t x = at + 2;
            while (x + 2 <= size && (m_flags[x] & kStart) == 0 && x - (at + 2) < kAgreementLead)
                x += walkLength(bytes[x]);
            // Out of step over [at + 2, x): the bytes that a walk begun at least kAgreementNear before reads
            // otherwise.
            for (std::size_t k = at + 2 + kAgreementNear; k < std::min(x, at + 2 + kAgreementLead) && k < size; ++k)
                m_flags[k] |= kUnsure;
        }
    }
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
        if ((m_flags[at] & kStart) == 0)
            continue;
        const Flow next = flow(&bytes[at]);
        if (next == Flow::End || next == Flow::Jump)
            m_flags[at] |= kEnd;
    }
    // Data: the bytes around an undefined opcode, up to a known code start after it. The opcodes are in order:
    // each byte is marked once.
    std::size_t marked = 0;
    for (std::size_t u : undefined) {
        const std::size_t from = std::max(marked, u >= kDataReach ? u - kDataReach : 0);
        for (std::size_t k = from; k < u; ++k)
            m_flags[k] |= kUnsure;
        std::size_t k = std::max(u, marked);
        for (; k < std::min(size, u + kDataReach); ++k) {
            if (k > u && (m_flags[k] & (kEntry | kStart)) == (kEntry | kStart))
                break;
            m_flags[k] |= kUnsure;
        }
        marked = std::max(marked, k);
    }
    // The fields that differ between versions, in instructions read with certainty.
    for (std::size_t at = 0; at + 4 <= size; at += 2) {
        if ((m_flags[at] & kStart) == 0)
            continue;
        const std::size_t length = walkLength(bytes[at]);
        if ((m_flags[at + 2] & kStart) != 0)
            continue; // cut short by a code start
        bool sure = true;
        for (std::size_t k = at; k < at + length; ++k)
            sure = sure && (m_flags[k] & kUnsure) == 0;
        if (sure && length == 4) {
            for (const Field& field : fields(&bytes[at])) {
                if (variesBetweenFirmwares(&bytes[at], field)) {
                    for (std::size_t k = 0; k < field.size; ++k)
                        m_flags[at + field.at + k] |= kVariable;
                }
            }
        }
    }
}

bool FirmwareReading::afterEnd(std::size_t offset) const
{
    if (offset < 4 || instructionAt(offset) != offset)
        return false;
    for (std::size_t length : {std::size_t{2}, std::size_t{4}}) {
        const std::optional<std::size_t> before = instructionAt(offset - length);
        if (before && *before == offset - length && (m_flags[*before] & kEnd) != 0)
            return true;
    }
    return false;
}

std::optional<std::size_t> FirmwareReading::instructionAt(std::size_t offset) const
{
    if (!certain(offset))
        return std::nullopt;
    // Instructions are at most 4 bytes: the start is the offset or one of the two even offsets before it.
    for (std::size_t back = 0; back <= 3 && back <= offset; ++back) {
        const std::size_t at = offset - back;
        if ((m_flags[at] & kStart) != 0)
            return certain(at) ? std::optional<std::size_t>(at) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<Instruction>> readFromEntries(const std::uint8_t* bytes, std::size_t begin, std::size_t end,
                                                        const std::vector<std::size_t>& entries)
{
    // 0: not read; 1: an instruction's first byte; 2: one of its other bytes.
    std::vector<std::uint8_t> read(end - begin, 0);
    std::vector<std::size_t> work(entries.begin(), entries.end());
    std::vector<Instruction> found;
    while (!work.empty()) {
        std::size_t at = work.back();
        work.pop_back();
        while (at >= begin && at < end) {
            if (at % 2 != 0)
                return std::nullopt;
            if (read[at - begin] == 1)
                break;
            if (read[at - begin] == 2)
                return std::nullopt;
            const std::size_t length = opcode(bytes[at]).length;
            if (length == 0 || at + length > end)
                return std::nullopt;
            for (std::size_t k = at; k < at + length; ++k) {
                if (read[k - begin] != 0)
                    return std::nullopt;
                read[k - begin] = k == at ? 1 : 2;
            }
            found.push_back({at, length});
            const Flow next = flow(&bytes[at]);
            const Operand operand = opcode(bytes[at]).operand;
            if (next == Flow::Branch || next == Flow::Jump || next == Flow::Call) {
                if (operand == Operand::Relative8 || operand == Operand::RelativeBit) {
                    const std::int64_t target = relativeTarget(&bytes[at], static_cast<std::int64_t>(at));
                    if (target >= static_cast<std::int64_t>(begin) && target < static_cast<std::int64_t>(end))
                        work.push_back(static_cast<std::size_t>(target));
                }
            }
            if (next == Flow::Jump || next == Flow::End)
                break;
            at += length;
        }
    }
    std::sort(found.begin(), found.end(), [](const Instruction& a, const Instruction& b) { return a.at < b.at; });
    return found;
}

std::vector<Instruction> walkFrom(const std::uint8_t* bytes, std::size_t size, std::size_t start, std::size_t end)
{
    std::vector<Instruction> instructions;
    for (std::size_t at = start; at < end && at + 2 <= size;) {
        const std::size_t length = walkLength(bytes[at]);
        instructions.push_back({at, length});
        at += length;
    }
    return instructions;
}

} // namespace dravik::vkp::c166
