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
