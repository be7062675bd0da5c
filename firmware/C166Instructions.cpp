#include "C166Instructions.h"

#include "HexText.h"

#include <array>

namespace dravik::vkp::c166 {

namespace {

// One row per opcode, 00 to FF: length, the operand the porting reads, mnemonic; the comment gives the operands.
// Where one opcode stands for several forms (08: ADD Rw, [Rw+] or [Rw] or #data3), they share the length.
constexpr std::array<Opcode, 256> kOpcodes{{
    {2, Operand::None, "ADD"},            // 00 Rw, Rw
    {2, Operand::None, "ADDB"},           // 01 Rb, Rb
    {4, Operand::Mem, "ADD"},             // 02 reg, mem
    {4, Operand::Mem, "ADDB"},            // 03 reg, mem
    {4, Operand::Mem, "ADD"},             // 04 mem, reg
    {4, Operand::Mem, "ADDB"},            // 05 mem, reg
    {4, Operand::None, "ADD"},            // 06 reg, #data16
    {4, Operand::None, "ADDB"},           // 07 reg, #data8
    {2, Operand::None, "ADD"},            // 08 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "ADDB"},           // 09 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BFLDL"},          // 0A bitoff, #mask8, #data8
    {2, Operand::None, "MUL"},            // 0B Rw, Rw
    {2, Operand::None, "ROL"},            // 0C Rw, Rw
    {2, Operand::Relative8, "JMPR"},      // 0D cc, rel
    {2, Operand::None, "BCLR"},           // 0E bitoff.0
    {2, Operand::None, "BSET"},           // 0F bitoff.0
    {2, Operand::None, "ADDC"},           // 10 Rw, Rw
    {2, Operand::None, "ADDCB"},          // 11 Rb, Rb
    {4, Operand::Mem, "ADDC"},            // 12 reg, mem
    {4, Operand::Mem, "ADDCB"},           // 13 reg, mem
    {4, Operand::Mem, "ADDC"},            // 14 mem, reg
    {4, Operand::Mem, "ADDCB"},           // 15 mem, reg
    {4, Operand::None, "ADDC"},           // 16 reg, #data16
    {4, Operand::None, "ADDCB"},          // 17 reg, #data8
    {2, Operand::None, "ADDC"},           // 18 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "ADDCB"},          // 19 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BFLDH"},          // 1A bitoff, #mask8, #data8
    {2, Operand::None, "MULU"},           // 1B Rw, Rw
    {2, Operand::None, "ROL"},            // 1C Rw, #data4
    {2, Operand::Relative8, "JMPR"},      // 1D cc, rel
    {2, Operand::None, "BCLR"},           // 1E bitoff.1
    {2, Operand::None, "BSET"},           // 1F bitoff.1
    {2, Operand::None, "SUB"},            // 20 Rw, Rw
    {2, Operand::None, "SUBB"},           // 21 Rb, Rb
    {4, Operand::Mem, "SUB"},             // 22 reg, mem
    {4, Operand::Mem, "SUBB"},            // 23 reg, mem
    {4, Operand::Mem, "SUB"},             // 24 mem, reg
    {4, Operand::Mem, "SUBB"},            // 25 mem, reg
    {4, Operand::None, "SUB"},            // 26 reg, #data16
    {4, Operand::None, "SUBB"},           // 27 reg, #data8
    {2, Operand::None, "SUB"},            // 28 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "SUBB"},           // 29 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BCMP"},           // 2A bitaddr, bitaddr
    {2, Operand::None, "PRIOR"},          // 2B Rw, Rw
    {2, Operand::None, "ROR"},            // 2C Rw, Rw
    {2, Operand::Relative8, "JMPR"},      // 2D cc, rel
    {2, Operand::None, "BCLR"},           // 2E bitoff.2
    {2, Operand::None, "BSET"},           // 2F bitoff.2
    {2, Operand::None, "SUBC"},           // 30 Rw, Rw
    {2, Operand::None, "SUBCB"},          // 31 Rb, Rb
    {4, Operand::Mem, "SUBC"},            // 32 reg, mem
    {4, Operand::Mem, "SUBCB"},           // 33 reg, mem
    {4, Operand::Mem, "SUBC"},            // 34 mem, reg
    {4, Operand::Mem, "SUBCB"},           // 35 mem, reg
    {4, Operand::None, "SUBC"},           // 36 reg, #data16
    {4, Operand::None, "SUBCB"},          // 37 reg, #data8
    {2, Operand::None, "SUBC"},           // 38 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "SUBCB"},          // 39 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BMOVN"},          // 3A bitaddr, bitaddr
    {0, Operand::None, "-"},              // 3B undefined
    {2, Operand::None, "ROR"},            // 3C Rw, #data4
    {2, Operand::Relative8, "JMPR"},      // 3D cc, rel
    {2, Operand::None, "BCLR"},           // 3E bitoff.3
    {2, Operand::None, "BSET"},           // 3F bitoff.3
    {2, Operand::None, "CMP"},            // 40 Rw, Rw
    {2, Operand::None, "CMPB"},           // 41 Rb, Rb
    {4, Operand::Mem, "CMP"},             // 42 reg, mem
    {4, Operand::Mem, "CMPB"},            // 43 reg, mem
    {0, Operand::None, "-"},              // 44 undefined
    {0, Operand::None, "-"},              // 45 undefined
    {4, Operand::None, "CMP"},            // 46 reg, #data16
    {4, Operand::None, "CMPB"},           // 47 reg, #data8
    {2, Operand::None, "CMP"},            // 48 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "CMPB"},           // 49 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BMOV"},           // 4A bitaddr, bitaddr
    {2, Operand::None, "DIV"},            // 4B Rw
    {2, Operand::None, "SHL"},            // 4C Rw, Rw
    {2, Operand::Relative8, "JMPR"},      // 4D cc, rel
    {2, Operand::None, "BCLR"},           // 4E bitoff.4
    {2, Operand::None, "BSET"},           // 4F bitoff.4
    {2, Operand::None, "XOR"},            // 50 Rw, Rw
    {2, Operand::None, "XORB"},           // 51 Rb, Rb
    {4, Operand::Mem, "XOR"},             // 52 reg, mem
    {4, Operand::Mem, "XORB"},            // 53 reg, mem
    {4, Operand::Mem, "XOR"},             // 54 mem, reg
    {4, Operand::Mem, "XORB"},            // 55 mem, reg
    {4, Operand::None, "XOR"},            // 56 reg, #data16
    {4, Operand::None, "XORB"},           // 57 reg, #data8
    {2, Operand::None, "XOR"},            // 58 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "XORB"},           // 59 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BOR"},            // 5A bitaddr, bitaddr
    {2, Operand::None, "DIVU"},           // 5B Rw
    {2, Operand::None, "SHL"},            // 5C Rw, #data4
    {2, Operand::Relative8, "JMPR"},      // 5D cc, rel
    {2, Operand::None, "BCLR"},           // 5E bitoff.5
    {2, Operand::None, "BSET"},           // 5F bitoff.5
    {2, Operand::None, "AND"},            // 60 Rw, Rw
    {2, Operand::None, "ANDB"},           // 61 Rb, Rb
    {4, Operand::Mem, "AND"},             // 62 reg, mem
    {4, Operand::Mem, "ANDB"},            // 63 reg, mem
    {4, Operand::Mem, "AND"},             // 64 mem, reg
    {4, Operand::Mem, "ANDB"},            // 65 mem, reg
    {4, Operand::None, "AND"},            // 66 reg, #data16
    {4, Operand::None, "ANDB"},           // 67 reg, #data8
    {2, Operand::None, "AND"},            // 68 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "ANDB"},           // 69 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BAND"},           // 6A bitaddr, bitaddr
    {2, Operand::None, "DIVL"},           // 6B Rw
    {2, Operand::None, "SHR"},            // 6C Rw, Rw
    {2, Operand::Relative8, "JMPR"},      // 6D cc, rel
    {2, Operand::None, "BCLR"},           // 6E bitoff.6
    {2, Operand::None, "BSET"},           // 6F bitoff.6
    {2, Operand::None, "OR"},             // 70 Rw, Rw
    {2, Operand::None, "ORB"},            // 71 Rb, Rb
    {4, Operand::Mem, "OR"},              // 72 reg, mem
    {4, Operand::Mem, "ORB"},             // 73 reg, mem
    {4, Operand::Mem, "OR"},              // 74 mem, reg
    {4, Operand::Mem, "ORB"},             // 75 mem, reg
    {4, Operand::None, "OR"},             // 76 reg, #data16
    {4, Operand::None, "ORB"},            // 77 reg, #data8
    {2, Operand::None, "OR"},             // 78 Rw, [Rw+] / [Rw] / #data3
    {2, Operand::None, "ORB"},            // 79 Rb, [Rw+] / [Rw] / #data3
    {4, Operand::None, "BXOR"},           // 7A bitaddr, bitaddr
    {2, Operand::None, "DIVLU"},          // 7B Rw
    {2, Operand::None, "SHR"},            // 7C Rw, #data4
    {2, Operand::Relative8, "JMPR"},      // 7D cc, rel
    {2, Operand::None, "BCLR"},           // 7E bitoff.7
    {2, Operand::None, "BSET"},           // 7F bitoff.7
    {2, Operand::None, "CMPI1"},          // 80 Rw, #data4
    {2, Operand::None, "NEG"},            // 81 Rw
    {4, Operand::Mem, "CMPI1"},           // 82 Rw, mem
    {0, Operand::None, "-"},              // 83 undefined
    {4, Operand::Mem, "MOV"},             // 84 [Rw], mem
    {0, Operand::None, "-"},              // 85 undefined
    {4, Operand::None, "CMPI1"},          // 86 Rw, #data16
    {4, Operand::None, "IDLE"},           // 87
    {2, Operand::None, "MOV"},            // 88 [-Rw], Rw
    {2, Operand::None, "MOVB"},           // 89 [-Rw], Rb
    {4, Operand::RelativeBit, "JB"},      // 8A bitaddr, rel
    {0, Operand::None, "-"},              // 8B undefined
    {0, Operand::None, "-"},              // 8C undefined
    {2, Operand::Relative8, "JMPR"},      // 8D cc, rel
    {2, Operand::None, "BCLR"},           // 8E bitoff.8
    {2, Operand::None, "BSET"},           // 8F bitoff.8
    {2, Operand::None, "CMPI2"},          // 90 Rw, #data4
    {2, Operand::None, "CPL"},            // 91 Rw
    {4, Operand::Mem, "CMPI2"},           // 92 Rw, mem
    {0, Operand::None, "-"},              // 93 undefined
    {4, Operand::Mem, "MOV"},             // 94 mem, [Rw]
    {0, Operand::None, "-"},              // 95 undefined
    {4, Operand::None, "CMPI2"},          // 96 Rw, #data16
    {4, Operand::None, "PWRDN"},          // 97
    {2, Operand::None, "MOV"},            // 98 Rw, [Rw+]
    {2, Operand::None, "MOVB"},           // 99 Rb, [Rw+]
    {4, Operand::RelativeBit, "JNB"},     // 9A bitaddr, rel
    {2, Operand::None, "TRAP"},           // 9B #trap7
    {2, Operand::None, "JMPI"},           // 9C cc, [Rw]
    {2, Operand::Relative8, "JMPR"},      // 9D cc, rel
    {2, Operand::None, "BCLR"},           // 9E bitoff.9
    {2, Operand::None, "BSET"},           // 9F bitoff.9
    {2, Operand::None, "CMPD1"},          // A0 Rw, #data4
    {2, Operand::None, "NEGB"},           // A1 Rb
    {4, Operand::Mem, "CMPD1"},           // A2 Rw, mem
    {0, Operand::None, "-"},              // A3 undefined
    {4, Operand::Mem, "MOVB"},            // A4 [Rw], mem
    {4, Operand::None, "DISWDT"},         // A5
    {4, Operand::None, "CMPD1"},          // A6 Rw, #data16
    {4, Operand::None, "SRVWDT"},         // A7
    {2, Operand::None, "MOV"},            // A8 Rw, [Rw]
    {2, Operand::None, "MOVB"},           // A9 Rb, [Rw]
    {4, Operand::RelativeBit, "JBC"},     // AA bitaddr, rel
    {2, Operand::None, "CALLI"},          // AB cc, [Rw]
    {2, Operand::None, "ASHR"},           // AC Rw, Rw
    {2, Operand::Relative8, "JMPR"},      // AD cc, rel
    {2, Operand::None, "BCLR"},           // AE bitoff.10
    {2, Operand::None, "BSET"},           // AF bitoff.10
    {2, Operand::None, "CMPD2"},          // B0 Rw, #data4
    {2, Operand::None, "CPLB"},           // B1 Rb
    {4, Operand::Mem, "CMPD2"},           // B2 Rw, mem
    {0, Operand::None, "-"},              // B3 undefined
    {4, Operand::Mem, "MOVB"},            // B4 mem, [Rw]
    {4, Operand::None, "EINIT"},          // B5
    {4, Operand::None, "CMPD2"},          // B6 Rw, #data16
    {4, Operand::None, "SRST"},           // B7
    {2, Operand::None, "MOV"},            // B8 [Rw], Rw
    {2, Operand::None, "MOVB"},           // B9 [Rw], Rb
    {4, Operand::RelativeBit, "JNBS"},    // BA bitaddr, rel
    {2, Operand::Relative8, "CALLR"},     // BB rel
    {2, Operand::None, "ASHR"},           // BC Rw, #data4
    {2, Operand::Relative8, "JMPR"},      // BD cc, rel
    {2, Operand::None, "BCLR"},           // BE bitoff.11
    {2, Operand::None, "BSET"},           // BF bitoff.11
    {2, Operand::None, "MOVBZ"},          // C0 Rw, Rb
    {0, Operand::None, "-"},              // C1 undefined
    {4, Operand::Mem, "MOVBZ"},           // C2 reg, mem
    {0, Operand::None, "-"},              // C3 undefined
    {4, Operand::None, "MOV"},            // C4 [Rw+#data16], Rw
    {4, Operand::Mem, "MOVBZ"},           // C5 mem, reg
    {4, Operand::None, "SCXT"},           // C6 reg, #data16
    {0, Operand::None, "-"},              // C7 undefined
    {2, Operand::None, "MOV"},            // C8 [Rw], [Rw]
    {2, Operand::None, "MOVB"},           // C9 [Rw], [Rw]
    {4, Operand::SegmentTarget, "CALLA"}, // CA cc, caddr
    {2, Operand::None, "RET"},            // CB
    {2, Operand::None, "NOP"},            // CC
    {2, Operand::Relative8, "JMPR"},      // CD cc, rel
    {2, Operand::None, "BCLR"},           // CE bitoff.12
    {2, Operand::None, "BSET"},           // CF bitoff.12
    {2, Operand::None, "MOVBS"},          // D0 Rw, Rb
    {2, Operand::None, "ATOMIC/EXTR"},    // D1 #irang2
    {4, Operand::Mem, "MOVBS"},           // D2 reg, mem
    {0, Operand::None, "-"},              // D3 undefined
    {4, Operand::None, "MOV"},            // D4 Rw, [Rw+#data16]
    {4, Operand::Mem, "MOVBS"},           // D5 mem, reg
    {4, Operand::Mem, "SCXT"},            // D6 reg, mem
    {4, Operand::Extend, "EXTP/EXTS(R)"}, // D7 #pag10 / #seg8, #irang2
    {2, Operand::None, "MOV"},            // D8 [Rw+], [Rw]
    {2, Operand::None, "MOVB"},           // D9 [Rw+], [Rw]
    {4, Operand::FarTarget, "CALLS"},     // DA seg, caddr
    {2, Operand::None, "RETS"},           // DB
    {2, Operand::None, "EXTP/EXTS(R)"},   // DC Rw, #irang2
    {2, Operand::Relative8, "JMPR"},      // DD cc, rel
    {2, Operand::None, "BCLR"},           // DE bitoff.13
    {2, Operand::None, "BSET"},           // DF bitoff.13
    {2, Operand::None, "MOV"},            // E0 Rw, #data4
    {2, Operand::None, "MOVB"},           // E1 Rb, #data4
    {4, Operand::SegmentTarget, "PCALL"}, // E2 reg, caddr
    {0, Operand::None, "-"},              // E3 undefined
    {4, Operand::None, "MOVB"},           // E4 [Rw+#data16], Rb
    {0, Operand::None, "-"},              // E5 undefined
    {4, Operand::Immediate16, "MOV"},     // E6 reg, #data16
    {4, Operand::None, "MOVB"},           // E7 reg, #data8
    {2, Operand::None, "MOV"},            // E8 [Rw], [Rw+]
    {2, Operand::None, "MOVB"},           // E9 [Rw], [Rw+]
    {4, Operand::SegmentTarget, "JMPA"},  // EA cc, caddr
    {2, Operand::None, "RETP"},           // EB reg
    {2, Operand::None, "PUSH"},           // EC reg
    {2, Operand::Relative8, "JMPR"},      // ED cc, rel
    {2, Operand::None, "BCLR"},           // EE bitoff.14
    {2, Operand::None, "BSET"},           // EF bitoff.14
    {2, Operand::None, "MOV"},            // F0 Rw, Rw
    {2, Operand::None, "MOVB"},           // F1 Rb, Rb
    {4, Operand::Mem, "MOV"},             // F2 reg, mem
    {4, Operand::Mem, "MOVB"},            // F3 reg, mem
    {4, Operand::None, "MOVB"},           // F4 Rb, [Rw+#data16]
    {0, Operand::None, "-"},              // F5 undefined
    {4, Operand::Mem, "MOV"},             // F6 mem, reg
    {4, Operand::Mem, "MOVB"},            // F7 mem, reg
    {0, Operand::None, "-"},              // F8 undefined
    {0, Operand::None, "-"},              // F9 undefined
    {4, Operand::FarTarget, "JMPS"},      // FA seg, caddr
    {2, Operand::None, "RETI"},           // FB
    {2, Operand::None, "POP"},            // FC reg
    {2, Operand::Relative8, "JMPR"},      // FD cc, rel
    {2, Operand::None, "BCLR"},           // FE bitoff.15
    {2, Operand::None, "BSET"},           // FF bitoff.15
}};

std::string hexDigits(std::uint32_t value, int digits)
{
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kUpperHexDigits[value & 0xF];
    return text;
}

// The assembler's habit: a number that starts with a letter gets a 0 before it.
std::string withLeadingZero(std::string digits) { return digits[0] > '9' ? "0" + digits : digits; }

} // namespace

const Opcode& opcode(std::uint8_t byte) { return kOpcodes[byte]; }

Fields fields(const std::uint8_t* instruction)
{
    Fields f;
    const auto add = [&f](FieldKind kind, std::uint8_t at, std::uint8_t size) {
        f.items[f.count++] = {kind, at, size};
    };
    switch (opcode(instruction[0]).operand) {
    case Operand::FarTarget:
        add(FieldKind::CodeSegment, 1, 1);
        add(FieldKind::CodeOffset, 2, 2);
        break;
    case Operand::SegmentTarget:
        add(FieldKind::CodeOffset, 2, 2);
        break;
    case Operand::Relative8:
        add(FieldKind::RelativeWords, 1, 1);
        break;
    case Operand::RelativeBit:
        add(FieldKind::RelativeWords, 2, 1);
        break;
    case Operand::Extend:
        // :x0##-0 ss 00 (EXTS, EXTSR) or :x1##-0 pp 0:00pp (EXTP, EXTPR)
        if ((instruction[1] >> 6 & 1) != 0)
            add(FieldKind::DataPage, 2, 2);
        else
            add(FieldKind::DataSegment, 2, 1);
        break;
    case Operand::Mem:
        add(FieldKind::Memory, 2, 2);
        break;
    case Operand::Immediate16:
        add(FieldKind::Immediate, 2, 2);
        break;
    case Operand::None:
        break;
    }
    return f;
}

bool variesBetweenFirmwares(const std::uint8_t* instruction, const Field& field)
{
    switch (field.kind) {
    case FieldKind::CodeSegment:
    case FieldKind::CodeOffset:
    case FieldKind::DataSegment:
    case FieldKind::DataPage:
        return true;
    case FieldKind::Immediate:
        return instruction[1] == kRegisterR12 || instruction[1] == kRegisterR13;
    case FieldKind::RelativeWords:
    case FieldKind::Memory:
        return false;
    }
    return false;
}

Flow flow(const std::uint8_t* instruction)
{
    const std::uint8_t op = instruction[0];
    const bool always = (instruction[1] >> 4) == 0; // the condition cc_UC in the second byte's high nibble
    switch (op) {
    case 0xCB: // RET
    case 0xDB: // RETS
    case 0xEB: // RETP
    case 0xFB: // RETI
        return Flow::End;
    case 0xFA: // JMPS
        return Flow::Jump;
    case 0xEA: // JMPA cc
        return always ? Flow::Jump : Flow::Branch;
    case 0x9C: // JMPI cc, [Rw]
        return always ? Flow::End : Flow::Next;
    case 0xDA: // CALLS
    case 0xCA: // CALLA
    case 0xE2: // PCALL
    case 0xBB: // CALLR
        return Flow::Call;
    default:
        break;
    }
    if (opcode(op).operand == Operand::RelativeBit)
        return Flow::Branch;
    if ((op & 0x0F) == 0x0D) // JMPR cc: the condition in the opcode's high nibble
        return (op >> 4) == 0 ? Flow::Jump : Flow::Branch;
    return Flow::Next;
}

std::uint32_t codeTarget(const std::uint8_t* instruction, std::uint32_t address)
{
    const std::uint32_t word = std::uint32_t{instruction[2]} | std::uint32_t{instruction[3]} << 8;
    if (opcode(instruction[0]).operand == Operand::FarTarget)
        return std::uint32_t{instruction[1]} << 16 | word;
    return (address & 0xFF0000) | word;
}

std::int64_t relativeTarget(const std::uint8_t* instruction, std::int64_t address)
{
    const Opcode& op = opcode(instruction[0]);
    const bool bit = op.operand == Operand::RelativeBit;
    return address + op.length + 2 * std::int64_t{static_cast<std::int8_t>(instruction[bit ? 2 : 1])};
}

std::uint32_t imageBase(std::size_t imageSize)
{
    return imageSize >= kAddressSpaceEnd ? 0 : kAddressSpaceEnd - static_cast<std::uint32_t>(imageSize);
}

std::optional<std::size_t> offsetOfAddress(std::uint32_t address, std::size_t imageSize)
{
    const std::uint32_t base = imageBase(imageSize);
    if (address < base || address >= kAddressSpaceEnd || address - base >= imageSize)
        return std::nullopt;
    return address - base;
}

std::string segmentText(std::uint32_t segment)
{
    std::string text = "0"; // appended, not joined with operator+: GCC 12 warns of a false overlap there
    text += hexDigits(segment & 0xFF, 2);
    text += 'h';
    return text;
}

std::string wordText(std::uint32_t word) { return withLeadingZero(hexDigits(word & 0xFFFF, 4)) + "h"; }

std::string cpuAddressText(std::uint32_t address) { return withLeadingZero(hexDigits(address & 0xFFFFFF, 6)); }

std::string dataAddressText(std::uint32_t address)
{
    return hexDigits(address >> 16 & 0xFF, 4) + ":" + hexDigits(address & 0xFFFF, 4);
}

} // namespace dravik::vkp::c166
