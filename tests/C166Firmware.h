#pragma once

// Two firmware images of C166-like code for the porting tests, made here: functions that call each other with
// CALLS and CALLA, relative jumps inside them, a data table and a free FF area. The second firmware is the
// first with code inserted before some functions and one function removed, so that functions move and the
// calls between them change; every function's place in both is known, which is the truth a port must meet.
//
// The layout (offsets; the image is 1 MiB, at CPU address F00000):
//   07FF50..       the maker's signature block: the model and the firmware version
//   010000..       region A: functions 0 to 19 (CALLA between them, CALLS to region B)
//   020000..       region B: functions 20 to 39
//   030000..0300FF the data table
//   080000..08FFFF free: FF

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dravik::test::c166fw {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kImageSize = 0x100000;
inline constexpr std::size_t kRegionA = 0x10000;
inline constexpr std::size_t kRegionB = 0x20000;
inline constexpr std::size_t kTable = 0x30000;
inline constexpr std::size_t kTableSize = 0x100;
inline constexpr std::size_t kFreeArea = 0x80000;
inline constexpr std::size_t kFreeAreaSize = 0x10000;
inline constexpr int kFunctions = 40;
inline constexpr int kFirstOfB = 20;
inline constexpr int kRemovedFunction = 12; // never called, gone from the second firmware

// Not randomness but a fixed sequence: the same bytes on every platform.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 8); }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t m_state;
};

// A function's code: its items, each an instruction of plain bytes or a call of another function.
struct Item {
    Bytes bytes;     // the instruction; for a call its address bytes are filled in by the layout
    int callee = -1; // a call: CALLS (DA) or CALLA (CA)
};

struct Function {
    std::vector<Item> items;
    std::size_t size() const
    {
        std::size_t n = 0;
        for (const Item& item : items)
            n += item.bytes.size();
        return n;
    }
};

// Plain instructions without an address field: two and four bytes.
inline Bytes plainInstruction(Sequence& s)
{
    static const std::uint8_t kShort[] = {0xF0, 0x00, 0x20, 0x40, 0x60, 0x70, 0x50, 0x10, 0xB8, 0xA8, 0x98, 0x88};
    static const std::uint8_t kLong[] = {0x06, 0x26, 0x46, 0x66, 0x76, 0xF2, 0xF6, 0xC4, 0xD4};
    if (s.below(3) != 0) {
        return {kShort[s.below(sizeof kShort)], static_cast<std::uint8_t>(s.byte() & 0x77)};
    }
    return {kLong[s.below(sizeof kLong)], static_cast<std::uint8_t>(0xF0 | s.below(12)), s.byte(), s.byte()};
}

inline bool inRegionA(int id) { return id < kFirstOfB; }

// Function id's code. Its first instruction is MOV R4, #data16 (E6 F4 LL HH), its second a 4-byte plain one;
// the patches of the tests change them.
inline Function makeFunction(int id)
{
    Sequence s(static_cast<std::uint32_t>(id) + 100);
    Function f;
    f.items.push_back({{0xE6, 0xF4, s.byte(), s.byte()}});
    f.items.push_back({{0xF2, 0xF5, s.byte(), s.byte()}});
    const int count = 8 + static_cast<int>(s.below(6));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t kind = s.below(6);
        if (kind == 0) {
            int callee = static_cast<int>(s.below(kFunctions));
            if (callee == kRemovedFunction || callee == id)
                callee = (callee + 1) % kFunctions == kRemovedFunction ? 0 : (callee + 1) % kFunctions;
            if (callee == id)
                callee = (id + 2) % kFunctions;
            const bool near = inRegionA(callee) == inRegionA(id) && s.below(2) == 0;
            f.items.push_back({{static_cast<std::uint8_t>(near ? 0xCA : 0xDA), 0, 0, 0}, callee});
        } else if (kind == 1) {
            // JMPR cc_NZ over the next instruction, one word
            f.items.push_back({{0x3D, 0x01}});
            f.items.push_back({{0xF0, static_cast<std::uint8_t>(s.byte() & 0x77)}});
        } else {
            f.items.push_back({plainInstruction(s)});
        }
    }
    f.items.push_back({{0xDB, 0x00}}); // RETS
    return f;
}

// How one firmware lays the functions out.
struct Layout {
    std::size_t insertA = 5, insertASize = 0; // code of this size inserted before function insertA
    std::size_t insertB = 25, insertBSize = 0;
    bool removed = false; // kRemovedFunction left out
};

struct CallSite {
    int caller;
    std::size_t at; // the CALLS or CALLA instruction's offset
    int callee;
};

struct Firmware {
    Bytes image;
    std::vector<std::size_t> at; // each function's offset; kRemovedFunction's is 0 when it is left out
    std::vector<CallSite> calls; // in the order of the functions and their code
    std::uint32_t base() const { return static_cast<std::uint32_t>(0x1000000 - image.size()); }
};

inline void plantSignature(Bytes& image, const char* model, std::uint8_t version)
{
    std::memcpy(&image[0x7FF80], "SIEMENS", 7);
    std::memcpy(&image[0x7FF70], model, std::strlen(model));
    image[0x7FF50] = version;
}

inline Firmware makeFirmware(const Layout& layout, std::uint8_t version, std::size_t imageSize = kImageSize)
{
    Firmware fw;
    fw.image.assign(imageSize, 0x00);
    fw.at.assign(kFunctions, 0);
    std::vector<Function> functions;
    for (int id = 0; id < kFunctions; ++id)
        functions.push_back(makeFunction(id));
    Sequence filler(7);
    std::size_t a = kRegionA, b = kRegionB;
    for (int id = 0; id < kFunctions; ++id) {
        std::size_t& next = inRegionA(id) ? a : b;
        const std::size_t insert = inRegionA(id) ? (id == static_cast<int>(layout.insertA) ? layout.insertASize : 0)
                                                 : (id == static_cast<int>(layout.insertB) ? layout.insertBSize : 0);
        for (std::size_t end = next + insert; next < end;) {
            const Bytes code = plainInstruction(filler);
            for (std::size_t k = 0; k < code.size() && next < end; ++k)
                fw.image[next++] = code[k];
        }
        if (id == kRemovedFunction && layout.removed)
            continue;
        fw.at[static_cast<std::size_t>(id)] = next;
        next += functions[static_cast<std::size_t>(id)].size();
    }
    const std::uint32_t base = fw.base();
    for (int id = 0; id < kFunctions; ++id) {
        if (id == kRemovedFunction && layout.removed)
            continue;
        std::size_t at = fw.at[static_cast<std::size_t>(id)];
        for (const Item& item : functions[static_cast<std::size_t>(id)].items) {
            Bytes bytes = item.bytes;
            if (item.callee >= 0) {
                const std::uint32_t target =
                    base + static_cast<std::uint32_t>(fw.at[static_cast<std::size_t>(item.callee)]);
                if (bytes[0] == 0xDA)
                    bytes[1] = static_cast<std::uint8_t>(target >> 16);
                bytes[2] = static_cast<std::uint8_t>(target);
                bytes[3] = static_cast<std::uint8_t>(target >> 8);
                fw.calls.push_back({id, at, item.callee});
            }
            std::memcpy(&fw.image[at], bytes.data(), bytes.size());
            at += bytes.size();
        }
    }
    Sequence table(9);
    for (std::size_t k = 0; k < kTableSize; ++k)
        fw.image[kTable + k] = table.byte();
    std::memset(&fw.image[kFreeArea], 0xFF, kFreeAreaSize);
    plantSignature(fw.image, "C55", version);
    return fw;
}

// The firmware a patch was made for, and the one it is ported to.
inline Firmware firstFirmware() { return makeFirmware({}, 24); }
inline Firmware secondFirmware(std::size_t imageSize = kImageSize)
{
    Layout layout;
    layout.insertASize = 0x40;
    layout.insertBSize = 0x60;
    layout.removed = true;
    return makeFirmware(layout, 25, imageSize);
}

// Instructions as the patches write them, for a target at a CPU address.
inline Bytes calls(std::uint32_t target)
{
    return {0xDA, static_cast<std::uint8_t>(target >> 16), static_cast<std::uint8_t>(target),
            static_cast<std::uint8_t>(target >> 8)};
}
inline Bytes jmps(std::uint32_t target)
{
    Bytes bytes = calls(target);
    bytes[0] = 0xFA;
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes slice(const Bytes& image, std::size_t at, std::size_t count)
{
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                 image.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// ---- patches of the collection's shapes, made for a firmware

struct PatchBytes {
    std::size_t address;
    Bytes oldBytes;
    Bytes newBytes;
};

// The tests' cave, in the free area, and the function hooked into it.
inline constexpr std::size_t kCave = kFreeArea + 0x100;
inline constexpr int kHooked = 8;

// The hook: function kHooked's second instruction.
inline std::size_t hookAt(const Firmware& fw) { return fw.at[kHooked] + 4; }

// A hook into a cave made for fw with the cave at cave: the cave saves R6, calls function 3 (which stays) and
// 31 (which moves), runs the instruction the hook replaced (as the first firmware holds it) and jumps back
// behind the hook.
inline std::vector<PatchBytes> hookAndCave(const Firmware& fw, const Firmware& first, std::size_t cave = kCave)
{
    const Bytes replaced = slice(first.image, hookAt(first), 4);
    const Bytes code = concat({{0x88, 0x60},
                               calls(fw.base() + static_cast<std::uint32_t>(fw.at[3])),
                               calls(fw.base() + static_cast<std::uint32_t>(fw.at[31])),
                               replaced,
                               jmps(fw.base() + static_cast<std::uint32_t>(hookAt(fw) + 4))});
    return {{hookAt(fw), slice(fw.image, hookAt(fw), 4), jmps(fw.base() + static_cast<std::uint32_t>(cave))},
            {cave, Bytes(code.size(), 0xFF), code}};
}

// "ADDRESS: OLD NEW" lines, CR LF after each.
inline std::string vkpLines(const std::vector<PatchBytes>& records)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    const auto hex = [&](const Bytes& bytes) {
        for (std::uint8_t byte : bytes) {
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
    };
    for (const PatchBytes& r : records) {
        for (int shift = 20; shift >= 0; shift -= 4)
            text += digits[(r.address >> shift) & 0xF];
        text += ": ";
        hex(r.oldBytes);
        text += ' ';
        hex(r.newBytes);
        text += "\r\n";
    }
    return text;
}

} // namespace dravik::test::c166fw
