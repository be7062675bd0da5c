#pragma once

// Many generated firmware pairs for the porting: FROM, the firmware a patch was made for, and IMAGE, another
// version of it, each with a patch of one of the collection's shapes and the truth, the patch as it is made for
// IMAGE (or none, where no port can be known to be right). A seed decides everything; the same seed gives the
// same bytes on every platform.
//
// A firmware is filler code over the whole image, a region of pieces (functions and data tables, one after the
// other, with filler code inserted before some of them) and a free area of FF. IMAGE differs from FROM by
// the code inserted before the pieces (so they move by different amounts and the calls between them change),
// perhaps its size (so its base and every absolute address change), the place of its free area, and, where a
// shape asks for it, a constant, a decoy or a second copy of some code.

#include "C166Firmware.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace dravik::test::c166fw {

enum class PairShape : std::uint8_t {
    HookAtFunctionStart, // JMPS over a function's first two instructions into a cave in 16-byte lines
    CallHookInFunction,  // CALLS over an instruction in a function's middle into a cave that returns
    FarPointerInCave,    // a cave that loads a far pointer (MOV R12 / MOV R13) to a table
    ConstantInCode,      // MOV R4, #data16 given a new constant
    ImmediateFfff,       // MOV R5, #0FFFFh given another constant
    RegisterConstant,    // MOV R12, #data16 (not a pointer) given a new constant
    CallRedirected,      // a CALLS whose address bytes alone change
    RelativeInside,      // a JMPR over one instruction, its target in the same function
    RelativeOut,         // a JMPR into the next function
    TableEntry,          // a byte of a table whose entries look like calls
    Decoy,               // FROM's bytes around the record copied to its own address in IMAGE
    Duplicate,           // the function the record changes twice in IMAGE
    AppliedByChance,     // IMAGE holds NEW at the record's own address, the code moved
    ImageOver16MiB,      // IMAGE of 32 MiB, its only free area above 16 MiB
    Count
};

struct FirmwarePair {
    std::string name;
    Bytes from;
    Bytes image;
    std::vector<PatchBytes> patch;
    std::optional<std::vector<PatchBytes>> truth; // empty: no port of the patch is known to be right
};

namespace pairs {

inline constexpr int kPieces = 56;
inline constexpr int kTableEvery = 7; // pieces 6, 13, 20, ... are tables
inline constexpr std::size_t kTableBytes = 0x100;
inline constexpr std::size_t kFreeBytes = 0x2000;
inline constexpr std::size_t kMiB = 0x100000;
inline constexpr std::size_t kFillerTile = 0x40000;

inline bool isTable(int piece) { return piece % kTableEvery == kTableEvery - 1; }

// What a function holds, by kind; the layout turns references into bytes for each firmware.
enum class Kind : std::uint8_t { Plain, Call, FarPointer, RegisterConstant, Ffff, JumpOver };

struct Instr {
    Kind kind = Kind::Plain;
    Bytes bytes;    // Plain; the opcode and register bytes of the others
    int target = 0; // Call: the callee; FarPointer: the table
};

inline std::size_t instrSize(const Instr& ins)
{
    switch (ins.kind) {
    case Kind::Call:
    case Kind::JumpOver:
        return 4;
    case Kind::FarPointer:
        return 8;
    default:
        return ins.bytes.size();
    }
}

struct Piece {
    std::vector<Instr> code; // a function
    Bytes table;             // a table
    std::size_t size() const
    {
        if (code.empty())
            return table.size();
        std::size_t n = 0;
        for (const Instr& i : code)
            n += instrSize(i);
        return n;
    }
};

inline Piece makePiece(int id, std::uint32_t seed)
{
    Sequence s(seed * 977 + static_cast<std::uint32_t>(id));
    Piece p;
    if (isTable(id)) {
        // Entries of 8 bytes, many of them with a CALLA or CALLS opcode in them.
        for (int e = 0; e < static_cast<int>(kTableBytes / 8); ++e) {
            Bytes entry(8);
            for (std::uint8_t& b : entry)
                b = s.byte();
            if (s.below(2) == 0)
                entry[2 * s.below(3)] = s.below(2) == 0 ? 0xCA : 0xDA;
            p.table.insert(p.table.end(), entry.begin(), entry.end());
        }
        return p;
    }
    // The prologue: two pushes, as the compiler writes them.
    p.code.push_back({Kind::Plain, {0x88, static_cast<std::uint8_t>(0x90 + s.below(6)), 0x88, 0x80}});
    p.code.push_back({Kind::Plain, {0xE6, 0xF4, s.byte(), s.byte()}}); // MOV R4, #data16
    const int count = 10 + static_cast<int>(s.below(8));
    for (int i = 0; i < count; ++i) {
        switch (s.below(9)) {
        case 0:
        case 1: {
            int callee = static_cast<int>(s.below(kPieces));
            while (isTable(callee) || callee == id)
                callee = (callee + 1) % kPieces;
            p.code.push_back({Kind::Call, {0xDA}, callee});
            break;
        }
        case 2:
            p.code.push_back({Kind::JumpOver, {0x3D, 0x01, 0xF0, static_cast<std::uint8_t>(s.byte() & 0x77)}});
            break;
        case 3:
            p.code.push_back({Kind::FarPointer, {}, ((id / kTableEvery) * kTableEvery + kTableEvery - 1) % kPieces});
            break;
        case 4:
            p.code.push_back({Kind::RegisterConstant, {0xE6, 0xFC, s.byte(), s.byte()}});
            p.code.push_back({Kind::Plain, {0xF0, 0x4C}}); // MOV R4, R12: the constant used as a number
            break;
        case 5:
            p.code.push_back(
                {Kind::Ffff, {static_cast<std::uint8_t>(s.below(2) == 0 ? 0xE6 : 0x46), 0xF5, 0xFF, 0xFF}});
            break;
        default:
            p.code.push_back({Kind::Plain, plainInstruction(s)});
            break;
        }
    }
    p.code.push_back({Kind::Plain, {0x98, 0x80, 0x98, 0x90}}); // the pops
    p.code.push_back({Kind::Plain, {0xDB, 0x00}});             // RETS
    return p;
}

// One firmware's layout: where each piece stands, and the bytes.
struct PairLayout {
    std::size_t imageSize = 4 * kMiB;
    std::size_t regionAt = 0x40000;
    std::vector<std::size_t> insert; // filler bytes before each piece
    std::vector<bool> removed;       // pieces left out
    std::size_t freeAt = 0;          // the FF area
    std::uint16_t constantXor = 0;   // changes every RegisterConstant of one piece
    int constantPiece = -1;
};

struct Built {
    Bytes image;
    std::vector<std::size_t> at; // each piece's offset
    std::uint32_t base = 0;
    std::uint32_t cpu(std::size_t offset) const { return base + static_cast<std::uint32_t>(offset); }
};

inline void fillCode(Bytes& image, std::size_t begin, std::size_t end, Sequence& s)
{
    for (std::size_t at = begin; at < end;) {
        const Bytes code = plainInstruction(s);
        for (std::size_t k = 0; k < code.size() && at < end; ++k)
            image[at++] = code[k];
    }
}

inline Built build(const std::vector<Piece>& pieces, const PairLayout& layout, std::uint32_t seed)
{
    Built fw;
    fw.image.assign(layout.imageSize, 0);
    fw.base = layout.imageSize >= 0x1000000 ? 0 : static_cast<std::uint32_t>(0x1000000 - layout.imageSize);
    // The same filler in both firmwares of a pair: a tile of code repeated, each copy with its own first bytes.
    Sequence filler(seed * 31 + 5);
    Bytes tile(kFillerTile);
    fillCode(tile, 0, tile.size(), filler);
    for (std::size_t at = 0; at < layout.imageSize; at += kFillerTile) {
        std::copy(tile.begin(), tile.end(), fw.image.begin() + static_cast<std::ptrdiff_t>(at));
        fw.image[at + 2] = static_cast<std::uint8_t>(at >> 16);
        fw.image[at + 3] = static_cast<std::uint8_t>(at >> 24);
    }
    fw.at.assign(pieces.size(), 0);
    std::size_t at = layout.regionAt;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Sequence inserted(seed * 131 + static_cast<std::uint32_t>(i));
        fillCode(fw.image, at, at + layout.insert[i], inserted);
        at += layout.insert[i];
        if (layout.removed[i])
            continue;
        fw.at[i] = at;
        at += pieces[i].size();
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (layout.removed[i])
            continue;
        std::size_t p = fw.at[i];
        const Piece& piece = pieces[i];
        if (piece.code.empty()) {
            std::copy(piece.table.begin(), piece.table.end(), fw.image.begin() + static_cast<std::ptrdiff_t>(p));
            continue;
        }
        for (const Instr& ins : piece.code) {
            Bytes b = ins.bytes;
            if (ins.kind == Kind::Call) {
                const std::uint32_t t = fw.cpu(fw.at[static_cast<std::size_t>(ins.target)]);
                b = calls(t);
            } else if (ins.kind == Kind::FarPointer) {
                const std::uint32_t t = fw.cpu(fw.at[static_cast<std::size_t>(ins.target)]);
                b = {0xE6, 0xFC, static_cast<std::uint8_t>(t),       static_cast<std::uint8_t>(t >> 8),
                     0xE6, 0xFD, static_cast<std::uint8_t>(t >> 16), 0x00};
            } else if (ins.kind == Kind::RegisterConstant && static_cast<int>(i) == layout.constantPiece) {
                b[2] ^= static_cast<std::uint8_t>(layout.constantXor);
                b[3] ^= static_cast<std::uint8_t>(layout.constantXor >> 8);
            }
            std::copy(b.begin(), b.end(), fw.image.begin() + static_cast<std::ptrdiff_t>(p));
            p += b.size();
        }
    }
    // The free area, with a non-FF word on either side so that its run is exactly this.
    std::fill_n(fw.image.begin() + static_cast<std::ptrdiff_t>(layout.freeAt), kFreeBytes, 0xFF);
    fw.image[layout.freeAt - 2] = fw.image[layout.freeAt - 1] = 0x00;
    fw.image[layout.freeAt + kFreeBytes] = fw.image[layout.freeAt + kFreeBytes + 1] = 0x00;
    return fw;
}

// Where a piece's instruction stands: its offset in the piece.
inline std::size_t offsetOf(const Piece& piece, std::size_t index)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < index; ++i)
        n += instrSize(piece.code[i]);
    return n;
}

inline std::optional<std::size_t> findInstr(const Piece& piece, Kind kind, std::size_t from = 0)
{
    for (std::size_t i = from; i < piece.code.size(); ++i) {
        if (piece.code[i].kind == kind)
            return i;
    }
    return std::nullopt;
}

// The cave's code for a firmware: saves R6, perhaps loads a far pointer, calls two functions, a JMPR inside the
// cave, the replaced instruction, restores R6 and jumps back (or returns, when the hook is a CALLS).
inline Bytes caveCode(const Built& fw, const Bytes& replaced, int calleeA, int calleeB, int table, bool returns,
                      std::size_t back)
{
    Bytes code = {0x88, 0x60};
    if (table >= 0) {
        const std::uint32_t t = fw.cpu(fw.at[static_cast<std::size_t>(table)]);
        code = concat({code,
                       {0xE6, 0xFC, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8), 0xE6, 0xFD,
                        static_cast<std::uint8_t>(t >> 16), 0x00}});
    }
    code = concat({code,
                   calls(fw.cpu(fw.at[static_cast<std::size_t>(calleeA)])),
                   {0xD4, 0x40, 0x04, 0x00},
                   {0x2D, 0x01, 0xE0, 0x14},
                   calls(fw.cpu(fw.at[static_cast<std::size_t>(calleeB)])),
                   replaced,
                   {0x98, 0x60}});
    return concat({code, returns ? Bytes{0xDB, 0x00} : jmps(fw.cpu(back))});
}

// A cave's code as the patches write it: lines of 16 bytes from a 16-byte boundary, OLD all FF.
inline std::vector<PatchBytes> caveLines(std::size_t at, const Bytes& code)
{
    std::vector<PatchBytes> lines;
    for (std::size_t k = 0; k < code.size();) {
        const std::size_t lineEnd = std::min(code.size(), ((at + k) / 16 + 1) * 16 - at);
        lines.push_back({at + k, Bytes(lineEnd - k, 0xFF), slice(code, k, lineEnd - k)});
        k = lineEnd;
    }
    return lines;
}

// Where the porter puts a block of size bytes that stood at desired in FROM, IMAGE's only free run being
// [freeAt, freeAt + kFreeBytes): there when it is free, else 16 bytes into the run or at its end.
inline std::size_t cavePlace(std::size_t desired, std::size_t size, std::size_t freeAt)
{
    if (desired >= freeAt && desired + size <= freeAt + kFreeBytes)
        return desired;
    return desired < freeAt ? freeAt + 16 : (freeAt + kFreeBytes - size) & ~std::size_t{1};
}

} // namespace pairs

// The pair of a seed and a shape.
inline FirmwarePair makeFirmwarePair(std::uint32_t seed, PairShape shape)
{
    using namespace pairs;
    Sequence s(seed * 7919 + static_cast<std::uint32_t>(shape) * 104729 + 3);
    static const std::size_t kSizes[] = {4 * kMiB, 6 * kMiB, 8 * kMiB, 12 * kMiB};
    std::vector<Piece> pieces;
    for (int i = 0; i < kPieces; ++i)
        pieces.push_back(makePiece(i, seed));

    PairLayout a, b;
    a.imageSize = kSizes[s.below(4)];
    b.imageSize = s.below(3) == 0 ? a.imageSize : kSizes[s.below(4)];
    if (shape == PairShape::ImageOver16MiB)
        b.imageSize = 32 * kMiB;
    a.regionAt = b.regionAt = 0x40000 + 2 * s.below(0x8000);
    a.insert.assign(kPieces, 0);
    b.insert.assign(kPieces, 0);
    a.removed.assign(kPieces, false);
    b.removed.assign(kPieces, false);
    for (int i = 0; i < kPieces; ++i) {
        if (s.below(4) == 0)
            b.insert[static_cast<std::size_t>(i)] = 2 * (8 + s.below(0x200));
    }
    a.freeAt = 0x200000 + 0x10000 * s.below(8) + 0x1000 * s.below(8);
    const bool freeMoves = s.below(2) == 0;
    b.freeAt = freeMoves ? 0x300000 + 0x10000 * s.below(8) + 0x1000 * s.below(4) : a.freeAt;
    if (shape == PairShape::ImageOver16MiB)
        b.freeAt = 0x1800000;

    // The piece the patch changes: a function that moves, and what it calls.
    int f = 1 + static_cast<int>(s.below(kPieces - 3));
    while (isTable(f) || isTable(f + 1))
        f = (f + 1) % (kPieces - 2);
    if (shape == PairShape::HookAtFunctionStart && s.below(2) == 0) {
        // The function right after a table: its hook's context begins in data.
        f = kTableEvery * (1 + static_cast<int>(s.below(kPieces / kTableEvery - 1)));
        if (f >= kPieces - 1)
            f = kTableEvery;
    }
    const auto functionFrom = [&](int piece) {
        while (isTable(piece % kPieces) || piece % kPieces == f)
            ++piece;
        return piece % kPieces;
    };
    const int calleeA = functionFrom(f + 2);
    const int calleeB = functionFrom(f + 9);
    // Code before f moves it: always some for the shapes that need it to move.
    b.insert[static_cast<std::size_t>(f)] = 2 * (40 + s.below(0x100));
    if (shape == PairShape::Decoy) {
        // The code before f moves too: around the decoy, IMAGE holds other code than FROM.
        b.insert[static_cast<std::size_t>(f)] = 104;
        b.insert[static_cast<std::size_t>(f - 1)] = 2 * (40 + s.below(0x100));
    }
    const bool constantDiffers = shape == PairShape::RegisterConstant && s.below(2) == 0;
    if (constantDiffers) {
        b.constantPiece = f;
        b.constantXor = static_cast<std::uint16_t>(0x100 * (1 + s.below(255)));
    }

    FirmwarePair pair;
    Built from = build(pieces, a, seed);
    Built image = build(pieces, b, seed);
    const Piece& fp = pieces[static_cast<std::size_t>(f)];
    const std::size_t fa = from.at[static_cast<std::size_t>(f)], fb = image.at[static_cast<std::size_t>(f)];
    const auto same = [](const Built& fw, std::size_t at, std::size_t n) { return slice(fw.image, at, n); };
    // A record at offset k of function f, its NEW given for each firmware.
    const auto atF = [&](std::size_t k, std::size_t n, const Bytes& newA, const Bytes& newB) {
        pair.patch = {{fa + k, same(from, fa + k, n), newA}};
        pair.truth = std::vector<PatchBytes>{{fb + k, same(image, fb + k, n), newB}};
    };
    static const char* const kNames[] = {"hook at a function's start", "CALLS hook in a function",
                                         "far pointer in a cave",      "constant in code",
                                         "immediate 0FFFFh",           "MOV R12 constant",
                                         "call's address bytes",       "relative jump inside",
                                         "relative jump out",          "table entry",
                                         "decoy at the old address",   "duplicate code",
                                         "applied by chance",          "image over 16 MiB"};
    pair.name = std::string(kNames[static_cast<int>(shape)]) + ", seed " + std::to_string(seed) + ", " +
                std::to_string(a.imageSize / kMiB) + " → " + std::to_string(b.imageSize / kMiB) + " MiB";

    switch (shape) {
    case PairShape::HookAtFunctionStart:
    case PairShape::CallHookInFunction:
    case PairShape::FarPointerInCave:
    case PairShape::ImageOver16MiB: {
        const bool callHook = shape == PairShape::CallHookInFunction;
        std::size_t k = 0; // the hooked instruction's offset in f
        if (callHook) {
            std::size_t index = 2;
            while (index + 2 < fp.code.size() &&
                   (fp.code[index].kind != Kind::Plain || fp.code[index].bytes.size() != 4))
                ++index;
            if (index + 2 >= fp.code.size())
                index = 1; // MOV R4, #data16
            k = offsetOf(fp, index);
        }
        const Bytes replaced = same(from, fa + k, 4);
        const std::size_t caveA = a.freeAt + 0x100 + 2 * s.below(0x40);
        const int table =
            shape == PairShape::FarPointerInCave ? kTableEvery * (1 + static_cast<int>(s.below(3))) - 1 : -1;
        const Bytes codeA = caveCode(from, replaced, calleeA, calleeB, table, callHook, fa + k + 4);
        const std::size_t caveB = cavePlace(caveA, codeA.size(), b.freeAt);
        const Bytes codeB = caveCode(image, replaced, calleeA, calleeB, table, callHook, fb + k + 4);
        const auto hook = [&](const Built& fw, std::size_t cave) {
            return callHook ? calls(fw.cpu(cave)) : jmps(fw.cpu(cave));
        };
        pair.patch = {{fa + k, replaced, hook(from, caveA)}};
        for (const PatchBytes& line : caveLines(caveA, codeA))
            pair.patch.push_back(line);
        std::vector<PatchBytes> truth = {{fb + k, same(image, fb + k, 4), hook(image, caveB)}};
        for (const PatchBytes& line : caveLines(caveA, codeB)) {
            truth.push_back({line.address - caveA + caveB, line.oldBytes, line.newBytes});
        }
        pair.truth = truth;
        if (shape == PairShape::ImageOver16MiB)
            pair.truth.reset();
        // A far pointer is right only while the table it points at holds the same bytes at the same address.
        if (table >= 0 &&
            from.cpu(from.at[static_cast<std::size_t>(table)]) != image.cpu(image.at[static_cast<std::size_t>(table)]))
            pair.truth.reset();
        break;
    }
    case PairShape::ConstantInCode:
        atF(6, 2, {0x34, 0x12}, {0x34, 0x12});
        break;
    case PairShape::ImmediateFfff:
    case PairShape::RegisterConstant: {
        const Kind kind = shape == PairShape::ImmediateFfff ? Kind::Ffff : Kind::RegisterConstant;
        std::optional<std::size_t> index = findInstr(fp, kind);
        if (!index) {
            // The function has none: one is written over its MOV R4, #data16 in both firmwares.
            index = 1;
            const Bytes ins = kind == Kind::Ffff ? Bytes{0xE6, 0xF5, 0xFF, 0xFF} : Bytes{0xE6, 0xFC, 0xA6, 0xAA};
            std::copy(ins.begin(), ins.end(), from.image.begin() + static_cast<std::ptrdiff_t>(fa + 4));
            Bytes other = ins;
            if (constantDiffers)
                other[3] = 0xC7;
            std::copy(other.begin(), other.end(), image.image.begin() + static_cast<std::ptrdiff_t>(fb + 4));
        }
        const std::size_t k = offsetOf(fp, *index);
        if (kind == Kind::Ffff) {
            atF(k + 2, 2, {0x00, 0x0F}, {0x00, 0x0F});
        } else {
            Bytes newA = same(from, fa + k, 4);
            newA[2] = static_cast<std::uint8_t>(newA[2] + 3);
            Bytes newB = newA;
            atF(k, 4, newA, newB);
            if (same(from, fa + k, 4) != same(image, fb + k, 4))
                pair.truth.reset(); // the constant differs between the firmwares: no port is known right
        }
        break;
    }
    case PairShape::CallRedirected: {
        std::optional<std::size_t> index = findInstr(fp, Kind::Call);
        while (index && fp.code[*index].target == calleeB)
            index = findInstr(fp, Kind::Call, *index + 1);
        if (!index) {
            pair.truth.reset();
            atF(4, 4, {0xE6, 0xF4, 0x34, 0x12}, {0xE6, 0xF4, 0x34, 0x12});
            break;
        }
        const std::size_t k = offsetOf(fp, *index) + 2;
        const std::uint32_t ta = from.cpu(from.at[static_cast<std::size_t>(calleeB)]);
        const std::uint32_t tb = image.cpu(image.at[static_cast<std::size_t>(calleeB)]);
        atF(k, 2, {static_cast<std::uint8_t>(ta), static_cast<std::uint8_t>(ta >> 8)},
            {static_cast<std::uint8_t>(tb), static_cast<std::uint8_t>(tb >> 8)});
        // Only the address bytes are written: the segment byte must already be the target's.
        if (from.image[fa + k - 1] != static_cast<std::uint8_t>(ta >> 16) ||
            image.image[fb + k - 1] != static_cast<std::uint8_t>(tb >> 16))
            pair.truth.reset();
        break;
    }
    case PairShape::RelativeInside:
        atF(4, 4, {0x0D, 0x01, 0xCC, 0x00}, {0x0D, 0x01, 0xCC, 0x00});
        break;
    case PairShape::RelativeOut: {
        // From f's last instruction (RETS) into the next function's start.
        const std::size_t k = fp.size() - 2;
        const std::size_t nextA = from.at[static_cast<std::size_t>(f + 1)];
        const std::size_t nextB = image.at[static_cast<std::size_t>(f + 1)];
        const auto rel = [&](std::size_t site, std::size_t target) {
            return static_cast<std::uint8_t>((target - (site + 2)) / 2);
        };
        atF(k, 2, {0x0D, rel(fa + k, nextA)}, {0x0D, rel(fb + k, nextB)});
        if ((nextA - (fa + k + 2)) / 2 > 127 || (nextB - (fb + k + 2)) / 2 > 127)
            pair.truth.reset();
        break;
    }
    case PairShape::TableEntry: {
        const int t = kTableEvery * (1 + static_cast<int>(s.below(kPieces / kTableEvery))) - 1;
        const std::size_t ta = from.at[static_cast<std::size_t>(t)], tb = image.at[static_cast<std::size_t>(t)];
        const std::size_t k = s.below(kTableBytes - 2);
        const Bytes oldA = same(from, ta + k, 2);
        const Bytes changed = {static_cast<std::uint8_t>(oldA[0] + 1), oldA[1]};
        pair.patch = {{ta + k, oldA, changed}};
        pair.truth = std::vector<PatchBytes>{{tb + k, same(image, tb + k, 2), changed}};
        break;
    }
    case PairShape::Decoy:
    case PairShape::AppliedByChance:
        atF(6, 2, {0x34, 0x12}, {0x34, 0x12});
        if (shape == PairShape::Decoy) {
            const Bytes around = same(from, fa + 6 - 20, 42);
            std::copy(around.begin(), around.end(), image.image.begin() + static_cast<std::ptrdiff_t>(fa + 6 - 20));
        } else {
            image.image[fa + 6] = 0x34;
            image.image[fa + 7] = 0x12;
        }
        if (fb - fa < 0x30 || (*pair.truth)[0].oldBytes != same(image, fb + 6, 2))
            pair.truth.reset();
        else
            (*pair.truth)[0].oldBytes = same(image, fb + 6, 2);
        break;
    case PairShape::Duplicate: {
        atF(6, 2, {0x34, 0x12}, {0x34, 0x12});
        const Bytes code = same(image, fb - 0x200, fp.size() + 0x400);
        const std::size_t copyAt = b.freeAt - 0x1000;
        std::copy(code.begin(), code.end(), image.image.begin() + static_cast<std::ptrdiff_t>(copyAt));
        pair.truth.reset();
        break;
    }
    case PairShape::Count:
        break;
    }
    pair.from = from.image;
    pair.image = std::move(image.image);
    return pair;
}

} // namespace dravik::test::c166fw
