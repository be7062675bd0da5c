#pragma once

// Reading C166 code with known instruction boundaries, as the porting needs it.
//
// FirmwareReading reads a whole firmware image: one walk from its first byte, one instruction after the other
// (instructions are 2 or 4 bytes and word aligned, the first byte decides the length). A walk begun elsewhere
// may read a 4-byte instruction's third byte as an opcode; it falls into step again after a few instructions.
// The walk is taken as certain at a byte only where it agrees with itself: every walk begun 32 to 64 bytes
// before the byte (at any even offset) has fallen into step with it by then, and no undefined opcode (data, a
// table, a string) stands within kDataReach bytes of it, unless a known code start lies between. Known code
// starts are the targets of the image's own CALLS, JMPS, CALLA, JMPA and PCALL instructions.
//
// readFromEntries reads a piece of code (a cave) as the processor runs it: from the places it is entered,
// following its branches, until each path leaves the piece, returns or jumps away.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dravik::vkp::c166 {

inline constexpr std::size_t kAgreementLead = 64; // walks begun this far before a byte...
inline constexpr std::size_t kAgreementNear = 32; // ...up to this far before it must agree at the byte
inline constexpr std::size_t kDataReach = 64;     // bytes either side of an undefined opcode that are unsure

class FirmwareReading {
public:
    FirmwareReading() = default;
    FirmwareReading(const std::uint8_t* bytes, std::size_t size);

    // The first byte of the instruction that covers offset, when the reading is certain there.
    std::optional<std::size_t> instructionAt(std::size_t offset) const;
    bool certain(std::size_t offset) const { return offset < m_flags.size() && (m_flags[offset] & kUnsure) == 0; }
    // A byte of a field that differs between firmware versions (variesBetweenFirmwares), in certain code.
    bool variable(std::size_t offset) const { return offset < m_flags.size() && (m_flags[offset] & kVariable) != 0; }
    // The target of one of the image's own calls or jumps.
    bool knownEntry(std::size_t offset) const { return offset < m_flags.size() && (m_flags[offset] & kEntry) != 0; }
    // An instruction read with certainty starts at offset, right after one the processor never goes on from (a
    // return, an unconditional jump): where the compiler begins the next function.
    bool afterEnd(std::size_t offset) const;

private:
    // kEnd: an instruction that ends the processor's path starts here.
    static constexpr std::uint8_t kStart = 1, kUnsure = 2, kVariable = 4, kEntry = 8, kEnd = 16;
    std::vector<std::uint8_t> m_flags; // per byte
};

struct Instruction {
    std::size_t at;     // offset of its first byte
    std::size_t length; // 2 or 4
};

// The instructions of bytes[begin, end) that the processor reaches from entries (offsets inside the piece),
// following relative branches (a caller that follows absolute ones reads again with their targets added),
// in address order; nullopt when the reading is unsure: a path meets an undefined opcode, an instruction that
// runs past end, or the middle of an instruction another path read.
std::optional<std::vector<Instruction>> readFromEntries(const std::uint8_t* bytes, std::size_t begin, std::size_t end,
                                                        const std::vector<std::size_t>& entries);

// The instructions a straight walk meets from start until it has passed end (the last may run past it, up to
// size).
std::vector<Instruction> walkFrom(const std::uint8_t* bytes, std::size_t size, std::size_t start, std::size_t end);

} // namespace dravik::vkp::c166
