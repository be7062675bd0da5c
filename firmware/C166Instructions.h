#pragma once

// The C166 instruction set as the porting needs it: each opcode's length and the operand that matters when code
// moves from one firmware to another. Facts from Infineon's "Instruction Set Manual for the C166 Family" (V2.0,
// 2001-03), its opcode table and the instructions' encodings; one row per opcode in C166Instructions.cpp.
//
// And the map between image offsets and CPU addresses: a fullflash image lies at the top of the 16 MiB address
// space, so CPU address = offset + (0x1000000 - image size).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dravik::vkp::c166 {

// The operand of an instruction that names an address, and where its bytes stand.
enum class Operand : std::uint8_t {
    None,
    FarTarget,     // CALLS, JMPS: op ss LL HH, target ss * 0x10000 + HHLL
    SegmentTarget, // CALLA, JMPA, PCALL: op xx LL HH, target HHLL inside the instruction's own 64 KiB segment
    Relative8,     // JMPR cc (cD rr), CALLR (BB rr): rr signed words from the next instruction
    RelativeBit,   // JB, JNB, JBC, JNBS: op QQ rr q0, rr signed words from the next instruction
    Extend,        // D7: EXTS/EXTSR #seg (D7 :x0##-0 ss 00) or EXTP/EXTPR #pag (D7 :x1##-0 pp 0:00pp)
    Mem,           // a 16-bit memory address LL HH in bytes 2 and 3 ('mem')
    Immediate16,   // MOV reg, #data16 (E6 RR LL HH): half of a far pointer when reg is R12 or R13
};

struct Opcode {
    std::uint8_t length; // 2 or 4; 0 for an opcode the manual leaves undefined (a hardware trap)
    Operand operand;
    const char* mnemonic;
};

const Opcode& opcode(std::uint8_t byte);

// The bytes of an instruction that hold one part of its operand, as the operand's row describes them.
enum class FieldKind : std::uint8_t {
    CodeSegment,   // CALLS, JMPS: the target's segment (1 byte)
    CodeOffset,    // CALLS, JMPS, CALLA, JMPA, PCALL: the target's 16 bits inside its segment (LL HH)
    RelativeWords, // JMPR, CALLR, JB...: a signed count of words from the next instruction (1 byte)
    DataSegment,   // EXTS, EXTSR: the segment of the next instructions' memory operands (1 byte)
    DataPage,      // EXTP, EXTPR: their 16 KiB page (10 bits in LL HH)
    Memory,        // a 16-bit memory address (LL HH)
    Immediate,     // MOV reg, #data16 (LL HH)
};

struct Field {
    FieldKind kind;
    std::uint8_t at;   // the field's first byte, from the instruction's first
    std::uint8_t size; // bytes
};

struct Fields {
    std::uint8_t count = 0;
    Field items[2] = {};
    const Field* begin() const { return items; }
    const Field* end() const { return items + count; }
};

// The fields of the instruction whose first two bytes are instruction[0] and [1] (EXTS and EXTP share their
// opcode and differ in the second byte).
Fields fields(const std::uint8_t* instruction);

// Whether the field holds a value that differs from one firmware version to the next, so that a match of the
// code takes it as any byte: a code target, a data segment or page, and the immediate of MOV R12 / MOV R13.
bool variesBetweenFirmwares(const std::uint8_t* instruction, const Field& field);

// How the processor goes on after an instruction.
enum class Flow : std::uint8_t {
    Next,   // to the next instruction
    Call,   // to a target and back to the next instruction
    Branch, // to a target or to the next instruction
    Jump,   // to a target, never to the next instruction
    End,    // to somewhere the code does not say (a return, an indirect jump)
};
Flow flow(const std::uint8_t* instruction);

// The CPU address of a CALLS / JMPS / CALLA / JMPA / PCALL target, the instruction standing at address.
std::uint32_t codeTarget(const std::uint8_t* instruction, std::uint32_t address);
// The CPU address a relative branch goes to, the instruction standing at address (may lie outside 0..FFFFFF).
std::int64_t relativeTarget(const std::uint8_t* instruction, std::int64_t address);

// The instruction's length for walking code: an undefined opcode counts as one word.
inline std::size_t walkLength(std::uint8_t byte)
{
    const std::size_t length = opcode(byte).length;
    return length == 0 ? 2 : length;
}

inline constexpr std::uint32_t kAddressSpaceEnd = 0x1000000;
inline constexpr std::uint32_t kSegmentSize = 0x10000;
inline constexpr std::uint32_t kPageSize = 0x4000;
// MOV reg, #data16 with these reg bytes (R12, R13): the offset and segment of a far pointer argument.
inline constexpr std::uint8_t kRegisterR12 = 0xFC;
inline constexpr std::uint8_t kRegisterR13 = 0xFD;

// Where an image of this size begins in the CPU's address space (0 for an image of 16 MiB or more).
std::uint32_t imageBase(std::size_t imageSize);
// The image offset of a CPU address, when the address lies inside the image.
std::optional<std::size_t> offsetOfAddress(std::uint32_t address, std::size_t imageSize);

// The forms the reports write: a segment "092h", a 16-bit address "2202h" or "0F42h" (a 0 before a letter),
// a CPU address "0C81234", a data address "0093:1234".
std::string segmentText(std::uint32_t segment);
std::string wordText(std::uint32_t word);
std::string cpuAddressText(std::uint32_t address);
std::string dataAddressText(std::uint32_t address);

} // namespace dravik::vkp::c166
