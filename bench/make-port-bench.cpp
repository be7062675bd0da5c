// make-port-bench: writes two firmware images of one phone and patches made for the first, for timing
// `dravik-patch port` on many records and many patches (bench/port-bench.sh runs it).
//
//   make-port-bench OUT [SEED]      SEED defaults to 1; the same bytes for the same seed, on every run
//
// OUT/FROM.bin    8 MiB of C166-like code, identified as C55, v24: functions that call each other (CALLS, and
//                 CALLA inside a segment; each function is called), jump to each other (JMPS) and within
//                 themselves (JMPR), data tables between them, free areas of FF every half MiB or so, the maker's
//                 signature block at 07F000.
// OUT/IMAGE.bin   the same program as C55, v25, with 8 KiB of code inserted at the first function boundary past
//                 1.125 MiB: everything after it moves by 2000h, the calls and jumps into it are relocated, and
//                 the last free area is 8 KiB shorter.
// OUT/big.vkp     one patch of 1,000 records for FROM, spread over the image: constant changes in place, calls
//                 given another target, table bytes, and hooks (a JMPS, or a CALLS, over an instruction) into
//                 caves written in FF areas as 16-byte lines, as the collection's patches are.
// OUT/one.vkp     one patch of 10 records: a hook and its cave, constant changes and a call.
// OUT/C55v24/     100 patches of 1 to 30 records, each near one place of the image as a patch of the collection
//                 is, each with the header ";C55v24".
//
// Every record's OLD is FROM's bytes, so each patch applies to FROM; none overlaps another.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 0x800000;
constexpr std::uint32_t kBase = 0x1000000 - kImageSize; // the image's CPU address
constexpr std::size_t kSignatureBlock = 0x7F000;        // to 080000: zeros and the maker's signature
constexpr std::size_t kInsertAfter = 0x120000;          // the inserted code goes at the first unit boundary past it
constexpr std::size_t kInserted = 0x2000;
constexpr std::size_t kFreeEvery = 0x80000;
constexpr std::size_t kLastFree = 0x40000; // at least, at the image's end
constexpr std::size_t kCaveSlot = 0x80;    // caves in a free area are this far apart
constexpr std::uint8_t kNop[] = {0xCC, 0x00};

// The opcodes of the plain instructions: none holds an address or a relative branch.
constexpr std::uint8_t kShort[] = {0xF0, 0x00, 0x20, 0x40, 0x60, 0x70, 0x50, 0x10, 0xB8, 0xA8, 0x98, 0x88};
// ADD, SUB, CMP, AND, OR reg, #data16 and MOV reg, #data16: the immediate is a number, the register not R12/R13.
constexpr std::uint8_t kImmediate[] = {0x06, 0x26, 0x46, 0x66, 0x76, 0xE6};
// MOV reg, mem; MOV mem, reg; MOV [Rw + #data16]: a data address that no port relocates.
constexpr std::uint8_t kOtherLong[] = {0xF2, 0xF6, 0xC4, 0xD4};

enum class Op : std::uint8_t { Plain, Immediate, Call, Jump };

struct Instruction {
    Op op = Op::Plain;
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t length = 2;
    std::uint32_t callee = 0; // Call, Jump: the function called
};

struct Function {
    std::vector<Instruction> code;
    std::size_t at = 0; // FROM offset
    std::size_t size = 0;
};

enum class UnitKind : std::uint8_t { Code, Table, Free, Signature, Padding };

struct Unit {
    UnitKind kind;
    std::size_t at;   // FROM offset
    std::size_t size; // in FROM
    std::uint32_t function = 0;
    Bytes bytes; // Table: its bytes
};

std::size_t inImage(std::size_t fromOffset, std::size_t insertAt)
{
    return fromOffset < insertAt ? fromOffset : fromOffset + kInserted;
}

bool sameSegment(std::size_t a, std::size_t b) { return (a >> 16) == (b >> 16); }

class Program {
public:
    explicit Program(std::uint64_t seed) : m_random(seed) { lay(); }

    Bytes image(bool second) const
    {
        Bytes image(kImageSize, 0xFF);
        for (const Unit& unit : m_units) {
            const std::size_t at = second ? inImage(unit.at, m_insertAt) : unit.at;
            if (second && unit.at == m_insertAt)
                writeInserted(image);
            switch (unit.kind) {
            case UnitKind::Code:
                writeFunction(image, m_functions[unit.function], second);
                break;
            case UnitKind::Table:
                std::copy(unit.bytes.begin(), unit.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case UnitKind::Free:
                break; // FF as the image starts
            case UnitKind::Signature:
                std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), unit.size, 0);
                std::memcpy(&image[0x7FF80], "SIEMENS", 7);
                std::memcpy(&image[0x7FF70], "C55", 3);
                image[0x7FF50] = second ? 25 : 24;
                break;
            case UnitKind::Padding:
                for (std::size_t k = 0; k < unit.size; ++k)
                    image[at + k] = kNop[k % 2];
                break;
            }
        }
        return image;
    }

    const std::vector<Function>& functions() const { return m_functions; }
    const std::vector<Unit>& units() const { return m_units; }
    std::uint32_t cpuAddress(std::size_t offset) const { return kBase + static_cast<std::uint32_t>(offset); }

private:
    Instruction plain()
    {
        Instruction ins;
        const unsigned roll = m_random() % 8;
        if (roll < 5) {
            ins.bytes = {kShort[m_random() % std::size(kShort)], static_cast<std::uint8_t>(m_random() & 0x77), 0, 0};
            return ins;
        }
        ins.length = 4;
        ins.op = roll < 7 ? Op::Immediate : Op::Plain;
        const std::uint8_t opcode =
            roll < 7 ? kImmediate[m_random() % std::size(kImmediate)] : kOtherLong[m_random() % std::size(kOtherLong)];
        ins.bytes = {opcode, static_cast<std::uint8_t>(0xF0 | m_random() % 12), static_cast<std::uint8_t>(m_random()),
                     static_cast<std::uint8_t>(m_random())};
        return ins;
    }

    // A function's code, its calls to functions of ids below count (laid out later).
    Function function(std::uint32_t count)
    {
        Function f;
        Instruction first;
        first.op = Op::Immediate;
        first.length = 4;
        first.bytes = {0xE6, 0xF4, static_cast<std::uint8_t>(m_random()), static_cast<std::uint8_t>(m_random())};
        f.code.push_back(first);
        const unsigned items = 6 + m_random() % 40;
        for (unsigned i = 0; i < items; ++i) {
            const unsigned roll = m_random() % 16;
            if (roll < 2) {
                Instruction call;
                call.op = Op::Call;
                call.length = 4;
                call.callee = static_cast<std::uint32_t>(m_random() % count);
                f.code.push_back(call);
            } else if (roll == 2) {
                Instruction skip; // JMPR cc_NZ over the next instruction
                skip.bytes = {0x3D, 0x01, 0, 0};
                f.code.push_back(skip);
                Instruction next;
                next.bytes = {kShort[m_random() % std::size(kShort)], static_cast<std::uint8_t>(m_random() & 0x77), 0,
                              0};
                f.code.push_back(next);
            } else {
                f.code.push_back(plain());
            }
        }
        if (m_random() % 6 == 0) {
            Instruction jump; // a tail call
            jump.op = Op::Jump;
            jump.length = 4;
            jump.callee = static_cast<std::uint32_t>(m_random() % count);
            f.code.push_back(jump);
        } else {
            Instruction rets;
            rets.bytes = {0xDB, 0x00, 0, 0};
            f.code.push_back(rets);
        }
        for (const Instruction& ins : f.code)
            f.size += ins.length;
        return f;
    }

    void add(UnitKind kind, std::size_t size, Bytes bytes = {})
    {
        m_units.push_back({kind, m_cursor, size, 0, std::move(bytes)});
        m_cursor += size;
    }

    void padTo(std::size_t at)
    {
        if (at > m_cursor)
            add(UnitKind::Padding, at - m_cursor);
    }

    // Functions as many as fit, with tables and free areas between them; the callees are drawn once all are known.
    void lay()
    {
        constexpr std::uint32_t kPlanned = 140000;   // more than fit: the callees are drawn among those laid out
        std::size_t nextFree = kFreeEvery + 0x10000; // the first past the signature block
        while (true) {
            Function f = function(kPlanned);
            if (m_cursor + f.size + 0x100 > kImageSize - kLastFree - kInserted)
                break;
            if (m_cursor >= nextFree) {
                padTo((m_cursor + 0xF) & ~std::size_t{0xF});
                add(UnitKind::Free, 0x8000 + (m_random() % 0x19) * 0x1000);
                nextFree += kFreeEvery;
            }
            const bool beforeSignature = m_cursor < kSignatureBlock;
            if (m_random() % 40 == 0 && !(beforeSignature && m_cursor + 0x800 > kSignatureBlock)) {
                Bytes table(64 + 2 * (m_random() % 480));
                for (auto& byte : table)
                    byte = static_cast<std::uint8_t>(m_random());
                table[table.size() - 2] = kNop[0]; // the walk over the image is in step behind it
                table[table.size() - 1] = kNop[1];
                const std::size_t size = table.size();
                add(UnitKind::Table, size, std::move(table));
            }
            if (beforeSignature && m_cursor + f.size + 0x10 > kSignatureBlock) {
                padTo(kSignatureBlock);
                add(UnitKind::Signature, 0x80000 - kSignatureBlock);
            }
            if (m_insertAt == 0 && m_cursor >= kInsertAfter)
                m_insertAt = m_cursor;
            f.at = m_cursor;
            m_units.push_back({UnitKind::Code, m_cursor, f.size, static_cast<std::uint32_t>(m_functions.size()), {}});
            m_cursor += f.size;
            m_functions.push_back(std::move(f));
        }
        padTo((m_cursor + 0xF) & ~std::size_t{0xF});
        add(UnitKind::Free, kImageSize - m_cursor);
        // Every function is called or jumped to from somewhere, as in a firmware: its code is reached from a
        // call. The calls and jumps, in a shuffled order, take the functions in turn, and the rest any of them.
        const auto count = static_cast<std::uint32_t>(m_functions.size());
        std::vector<Instruction*> callers;
        for (Function& f : m_functions) {
            for (Instruction& ins : f.code) {
                if (ins.op == Op::Call || ins.op == Op::Jump)
                    callers.push_back(&ins);
            }
        }
        for (std::size_t i = callers.size(); i > 1; --i)
            std::swap(callers[i - 1], callers[m_random() % i]);
        for (std::size_t i = 0; i < callers.size(); ++i)
            callers[i]->callee = i < count ? static_cast<std::uint32_t>(i) : callers[i]->callee % count;
        // The inserted code: calls of the program's functions among plain instructions.
        std::size_t size = 0;
        while (size + 4 + 2 <= kInserted - 2) {
            Instruction ins = m_random() % 8 == 0 ? Instruction{Op::Call, {}, 4, 0} : plain();
            if (ins.op == Op::Call)
                ins.callee = static_cast<std::uint32_t>(m_random() % count);
            size += ins.length;
            m_inserted.push_back(ins);
        }
    }

    // Writes the instruction at offset of the image (FROM, or IMAGE when second); fromOffset is where it stands in
    // FROM, for the choice between CALLA and CALLS, which is the same in both.
    void writeInstruction(Bytes& image, const Instruction& ins, std::size_t offset, std::size_t fromOffset,
                          bool second) const
    {
        std::array<std::uint8_t, 4> bytes = ins.bytes;
        if (ins.op == Op::Call || ins.op == Op::Jump) {
            const std::size_t calleeFrom = m_functions[ins.callee].at;
            const std::size_t callee = second ? inImage(calleeFrom, m_insertAt) : calleeFrom;
            const std::uint32_t target = cpuAddress(callee);
            const bool near = ins.op == Op::Call && ins.callee % 3 == 0 && sameSegment(fromOffset, calleeFrom) &&
                              sameSegment(inImage(fromOffset, m_insertAt), inImage(calleeFrom, m_insertAt));
            bytes = {static_cast<std::uint8_t>(near                 ? 0xCA
                                               : ins.op == Op::Call ? 0xDA
                                                                    : 0xFA),
                     static_cast<std::uint8_t>(near ? 0 : target >> 16), static_cast<std::uint8_t>(target),
                     static_cast<std::uint8_t>(target >> 8)};
        }
        std::copy_n(bytes.begin(), ins.length, image.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void writeFunction(Bytes& image, const Function& f, bool second) const
    {
        std::size_t from = f.at;
        std::size_t at = second ? inImage(f.at, m_insertAt) : f.at;
        for (const Instruction& ins : f.code) {
            writeInstruction(image, ins, at, from, second);
            at += ins.length;
            from += ins.length;
        }
    }

    void writeInserted(Bytes& image) const
    {
        std::size_t at = m_insertAt;
        for (const Instruction& ins : m_inserted) {
            // Its calls are CALLS: the inserted code has no place in FROM.
            writeInstruction(image, ins, at, SIZE_MAX, true);
            at += ins.length;
        }
        image[at++] = 0xDB; // RETS
        image[at++] = 0x00;
        for (std::size_t k = 0; at < m_insertAt + kInserted; ++k)
            image[at++] = kNop[k % 2];
    }

    std::mt19937_64 m_random;
    std::vector<Function> m_functions;
    std::vector<Unit> m_units;
    std::vector<Instruction> m_inserted;
    std::size_t m_cursor = 0;
    std::size_t m_insertAt = 0;
};

struct Record {
    std::size_t at;
    Bytes oldBytes;
    Bytes newBytes;
};

// Records made for FROM, none over another or over an instruction next to another.
class PatchMaker {
public:
    PatchMaker(const Program& program, const Bytes& from, std::uint64_t seed)
        : m_program(program), m_from(from), m_used(from.size(), false), m_random(seed)
    {
        for (const Unit& unit : program.units()) {
            if (unit.kind == UnitKind::Free && unit.size >= 0x8000)
                m_free.push_back({unit.at + 0x40, unit.at + unit.size - 0x100});
            if (unit.kind == UnitKind::Table)
                m_tables.push_back(&unit);
        }
    }

    std::size_t functionCount() const { return m_program.functions().size(); }
    std::size_t random(std::size_t n) { return m_random() % n; }

    // An immediate changed: its two data bytes, or the whole instruction.
    bool constant(std::uint32_t id, std::vector<Record>& out)
    {
        const auto found = pick(id, [](const Instruction& ins) { return ins.op == Op::Immediate; });
        if (!found)
            return false;
        const std::size_t at = found->first;
        Bytes fresh(m_from.begin() + static_cast<std::ptrdiff_t>(at),
                    m_from.begin() + static_cast<std::ptrdiff_t>(at + 4));
        fresh[2] ^= static_cast<std::uint8_t>(1 + random(255));
        fresh[3] = static_cast<std::uint8_t>(random(256));
        const std::size_t skip = random(2) == 0 ? 2 : 0;
        out.push_back(record(at + skip, Bytes(fresh.begin() + static_cast<std::ptrdiff_t>(skip), fresh.end())));
        return true;
    }

    // A CALLS given another function as its target: the whole instruction, or its three address bytes (at an odd
    // address) when addressOnly.
    bool call(std::uint32_t id, bool addressOnly, std::vector<Record>& out)
    {
        const auto found = pick(id, [](const Instruction& ins) { return ins.op == Op::Call; });
        if (!found || m_from[found->first] != 0xDA) // a CALLA: its target stays in its segment
            return false;
        const std::size_t at = found->first;
        const auto target = static_cast<std::uint32_t>(random(functionCount()));
        if (target == found->second->callee)
            return false;
        const Bytes fresh = farInstruction(0xDA, m_program.cpuAddress(m_program.functions()[target].at));
        const std::size_t skip = addressOnly ? 1 : 0;
        out.push_back(record(at + skip, Bytes(fresh.begin() + static_cast<std::ptrdiff_t>(skip), fresh.end())));
        return true;
    }

    // A few bytes of a data table changed.
    bool table(std::vector<Record>& out)
    {
        const Unit& unit = *m_tables[random(m_tables.size())];
        const std::size_t length = 1 + random(4);
        const std::size_t at = unit.at + 8 + random(unit.size - 16 - length);
        if (!free(at, length))
            return false;
        Bytes fresh(m_from.begin() + static_cast<std::ptrdiff_t>(at),
                    m_from.begin() + static_cast<std::ptrdiff_t>(at + length));
        for (auto& byte : fresh)
            byte ^= static_cast<std::uint8_t>(1 + random(255));
        out.push_back(record(at, fresh));
        return true;
    }

    // A hook over one of function id's 4-byte instructions into a cave in a free area: by JMPS, the cave jumping
    // back behind the hook, or by CALLS, the cave returning. The cave calls one or two functions and runs the
    // instruction the hook replaced. The cave is written as 16-byte lines. At most limit records; none when they
    // would be more.
    std::size_t hook(std::uint32_t id, std::size_t limit, std::vector<Record>& out)
    {
        if (limit < 3)
            return 0;
        const auto found = pick(
            id, [](const Instruction& ins) { return ins.op == Op::Immediate; }, 1);
        if (!found)
            return 0;
        const std::size_t at = found->first;
        const std::size_t cave = caveSlot();
        const bool byCall = random(3) == 0;
        Bytes code;
        const auto append = [&](const Bytes& bytes) { code.insert(code.end(), bytes.begin(), bytes.end()); };
        // A call or jump goes on one line: the porter refuses to relocate one that crosses into the next record.
        const auto appendAddressed = [&](const Bytes& bytes) {
            if (code.size() % 16 > 12)
                append({kNop[0], kNop[1]});
            append(bytes);
        };
        if (!byCall)
            append({0x88, 0x60, 0xF0, 0x64}); // MOV [-R0], R6; MOV R6, R4
        const std::size_t callCount = 1 + random(2);
        for (std::size_t k = 0; k < callCount; ++k)
            appendAddressed(
                farInstruction(0xDA, m_program.cpuAddress(m_program.functions()[random(functionCount())].at)));
        append(Bytes(m_from.begin() + static_cast<std::ptrdiff_t>(at), // the instruction the hook replaced
                     m_from.begin() + static_cast<std::ptrdiff_t>(at + 4)));
        if (byCall) {
            append({0xDB, 0x00}); // RETS
        } else {
            append({0x98, 0x60}); // MOV R6, [R0+]
            appendAddressed(farInstruction(0xFA, m_program.cpuAddress(at + 4)));
        }
        const std::size_t lines = (code.size() + 15) / 16;
        if (1 + lines > limit)
            return 0; // the place stays unused
        out.push_back(record(at, farInstruction(byCall ? 0xDA : 0xFA, m_program.cpuAddress(cave))));
        for (std::size_t line = 0; line < lines; ++line) {
            const std::size_t begin = line * 16, end = std::min(code.size(), begin + 16);
            out.push_back({cave + begin, Bytes(end - begin, 0xFF),
                           Bytes(code.begin() + static_cast<std::ptrdiff_t>(begin),
                                 code.begin() + static_cast<std::ptrdiff_t>(end))});
        }
        return 1 + lines;
    }

private:
    // CALLS (DA) or JMPS (FA) to target.
    static Bytes farInstruction(std::uint8_t opcode, std::uint32_t target)
    {
        return {opcode, static_cast<std::uint8_t>(target >> 16), static_cast<std::uint8_t>(target),
                static_cast<std::uint8_t>(target >> 8)};
    }

    Record record(std::size_t at, const Bytes& fresh)
    {
        return {at,
                Bytes(m_from.begin() + static_cast<std::ptrdiff_t>(at),
                      m_from.begin() + static_cast<std::ptrdiff_t>(at + fresh.size())),
                fresh};
    }

    // Marks [at - 4, at + length + 4) used; false when some of it is.
    bool free(std::size_t at, std::size_t length)
    {
        const std::size_t begin = at - 4, end = at + length + 4;
        if (std::any_of(m_used.begin() + static_cast<std::ptrdiff_t>(begin),
                        m_used.begin() + static_cast<std::ptrdiff_t>(end), [](bool used) { return used; }))
            return false;
        std::fill(m_used.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_used.begin() + static_cast<std::ptrdiff_t>(end), true);
        return true;
    }

    // An instruction of function id that matches, at index first or later, not next to a record: its offset.
    template <typename Match>
    std::optional<std::pair<std::size_t, const Instruction*>> pick(std::uint32_t id, Match match, std::size_t first = 0)
    {
        const Function& f = m_program.functions()[id];
        std::vector<std::pair<std::size_t, const Instruction*>> candidates;
        std::size_t at = f.at;
        for (std::size_t i = 0; i < f.code.size(); ++i) {
            if (i >= first && match(f.code[i]))
                candidates.push_back({at, &f.code[i]});
            at += f.code[i].length;
        }
        if (candidates.empty())
            return std::nullopt;
        const auto chosen = candidates[random(candidates.size())];
        if (!free(chosen.first, 4))
            return std::nullopt;
        return chosen;
    }

    std::size_t caveSlot()
    {
        while (true) {
            auto& area = m_free[random(m_free.size())];
            if (area.first + kCaveSlot <= area.second) {
                const std::size_t cave = area.first;
                area.first += kCaveSlot;
                return cave;
            }
        }
    }

    const Program& m_program;
    const Bytes& m_from;
    std::vector<bool> m_used;
    std::mt19937_64 m_random;
    std::vector<std::pair<std::size_t, std::size_t>> m_free; // the rest of each free area for caves
    std::vector<const Unit*> m_tables;
};

// What records a patch has, in percent of the draws; the rest are constant changes.
struct Mix {
    unsigned hooks = 0;
    unsigned calls = 0;
    unsigned tables = 0;
    bool addressOnly = false; // the calls' records hold the three address bytes only
};

// count records of the mix near function id (or all over the image when spread).
std::vector<Record> makeRecords(PatchMaker& maker, std::size_t count, std::uint32_t id, bool spread, const Mix& mix)
{
    std::vector<Record> records;
    std::uint32_t near = id;
    for (unsigned tries = 0; records.size() < count && tries < 100000; ++tries) {
        const std::uint32_t f =
            spread
                ? static_cast<std::uint32_t>(maker.random(maker.functionCount()))
                : static_cast<std::uint32_t>(std::min(maker.functionCount() - 1, std::size_t{near + maker.random(4)}));
        const std::size_t roll = maker.random(100);
        bool made = false;
        if (roll < mix.hooks)
            made = maker.hook(f, count - records.size(), records) > 0;
        else if (roll < mix.hooks + mix.calls)
            made = maker.call(f, mix.addressOnly, records);
        else if (roll < mix.hooks + mix.calls + mix.tables)
            made = maker.table(records);
        else
            made = maker.constant(f, records);
        if (made && !spread)
            near = f;
    }
    return records;
}

std::string patchText(const std::string& title, const std::string& id, const std::vector<Record>& records)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = ";C55v24\r\n;" + title + "\r\n;(c) make-port-bench\r\n;Version: 1.0\r\n;PatchID: " + id +
                       "\r\n/* generated for the port benchmark */\r\n";
    for (const Record& r : records) {
        char address[16];
        std::snprintf(address, sizeof address, "%06zX: ", r.at);
        text += address;
        for (std::uint8_t byte : r.oldBytes) {
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
        text += ' ';
        for (std::uint8_t byte : r.newBytes) {
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
        text += "\r\n";
    }
    return text;
}

bool write(const fs::path& path, const void* bytes, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-port-bench: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

bool writePatch(const fs::path& path, const std::string& title, const std::string& id,
                const std::vector<Record>& records)
{
    const std::string text = patchText(title, id, records);
    return write(path, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: make-port-bench OUT [SEED]\n", stderr);
        return 64;
    }
    const fs::path out = argv[1];
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::error_code error;
    fs::create_directories(out / "C55v24", error);
    if (error) {
        std::fprintf(stderr, "make-port-bench: cannot make %s: %s\n", (out / "C55v24").string().c_str(),
                     error.message().c_str());
        return 1;
    }
    const Program program(seed);
    const Bytes from = program.image(false);
    const Bytes image = program.image(true);
    if (!write(out / "FROM.bin", from.data(), from.size()) || !write(out / "IMAGE.bin", image.data(), image.size()))
        return 1;

    PatchMaker maker(program, from, seed + 1);
    const auto anywhere = [&] { return static_cast<std::uint32_t>(maker.random(maker.functionCount())); };
    std::size_t total = 0;
    // big.vkp and one.vkp port whole with the porter as it stands: whole calls, no table bytes (which the porter
    // may read as an instruction with an address).
    const std::vector<Record> big = makeRecords(maker, 1000, 0, true, {15, 30});
    const std::vector<Record> one = makeRecords(maker, 10, anywhere(), false, {40, 20});
    if (big.size() != 1000 || one.size() != 10) {
        std::fputs("make-port-bench: too few places for the records\n", stderr);
        return 1;
    }
    if (!writePatch(out / "big.vkp", "1000 records all over the image", "9000", big) ||
        !writePatch(out / "one.vkp", "A hook and a few constants", "9001", one))
        return 1;
    for (unsigned k = 0; k < 100; ++k) {
        const std::size_t count = 1 + maker.random(30);
        const std::size_t kind = maker.random(100);
        // In place (constants, a few tables), hooks into caves, calls given other targets: about the collection's
        // shares. A quarter of the patches of calls write only the calls' address bytes.
        const Mix mix = kind < 40   ? Mix{0, 0, 0}
                        : kind < 45 ? Mix{0, 0, 100}
                        : kind < 85 ? Mix{60, 10}
                                    : Mix{10, 70, 0, k % 4 == 0};
        const std::vector<Record> records = makeRecords(maker, count, anywhere(), false, mix);
        char name[32];
        std::snprintf(name, sizeof name, "%04u-bench.vkp", 1000 + k);
        if (!writePatch(out / "C55v24" / name, "Bench patch " + std::to_string(k), std::to_string(1000 + k), records))
            return 1;
        total += records.size();
    }
    std::printf(
        "FROM.bin, IMAGE.bin: %zu functions, code inserted in IMAGE; big.vkp: %zu records, one.vkp: %zu, "
        "C55v24/: 100 patches, %zu records\n",
        program.functions().size(), big.size(), one.size(), total);
    return 0;
}
