#pragma once

// A parsed .vkp patch: its records in the file's order, the bytes they hold, and the pragma state each record was
// written under. Addresses are absolute (the offset lines already added); every record lies inside 0..FFFFFFFF.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dravik::vkp {

// The state of the five pragmas. The defaults are those of a file without pragmas: the three warnings and undo
// enabled, old_equal_ff disabled.
struct Pragmas {
    bool warnNoOldOnApply = true;
    bool warnIfNewExistOnApply = true;
    bool warnIfOldExistOnUndo = true;
    bool undo = true;        // disabled: revert leaves the record's bytes as they are
    bool oldEqualFf = false; // enabled: a record without OLD has FF bytes of NEW's length as its OLD

    friend bool operator==(const Pragmas&, const Pragmas&) = default;
};

// Each pragma's name, as '#pragma enable NAME' and '#pragma disable NAME' write it, and the flag it sets: the one
// table that the parser reads pragmas by and the writers write them by.
struct PragmaName {
    std::string_view name;
    bool Pragmas::*flag;
};
inline constexpr PragmaName kPragmaNames[] = {
    {"warn_no_old_on_apply", &Pragmas::warnNoOldOnApply},
    {"warn_if_new_exist_on_apply", &Pragmas::warnIfNewExistOnApply},
    {"warn_if_old_exist_on_undo", &Pragmas::warnIfOldExistOnUndo},
    {"undo", &Pragmas::undo},
    {"old_equal_ff", &Pragmas::oldEqualFf},
};

struct PatchRecord {
    std::uint32_t address = 0; // absolute
    std::uint32_t line = 0;    // source line of the address, 1-based (0 for records not from a text)
    std::size_t oldBegin = 0;  // OLD's bytes in the patch's byte store
    std::size_t oldSize = 0;
    std::size_t newBegin = 0; // NEW's bytes in the patch's byte store
    std::size_t newSize = 0;
    bool oldGiven = false;  // the record was written with OLD bytes
    bool oldFromFf = false; // written without OLD under old_equal_ff: OLD holds newSize FF bytes
    Pragmas pragmas;

    // OLD is known, written or supplied as FF: the record can be checked against OLD and undone.
    bool hasOld() const { return oldGiven || oldFromFf; }
    // The bytes the record covers: NEW's, or OLD's when OLD is longer (its extra bytes stay as they are).
    std::size_t span() const { return oldSize > newSize ? oldSize : newSize; }
};

class Patch {
public:
    // Appends a record. Without OLD (oldBytes empty and oldGiven false) and under old_equal_ff, FF bytes of NEW's
    // length become its OLD. Throws std::invalid_argument when NEW is empty, OLD is given and shorter than NEW,
    // or the record runs past FFFFFFFF: the parser never adds such a record, and nothing downstream expects one.
    void addRecord(std::uint32_t address, std::span<const std::uint8_t> oldBytes, bool oldGiven,
                   std::span<const std::uint8_t> newBytes, const Pragmas& pragmas = {}, std::uint32_t line = 0);

    const std::vector<PatchRecord>& records() const { return m_records; }
    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }

    std::span<const std::uint8_t> oldBytes(const PatchRecord& record) const
    {
        return {m_bytes.data() + record.oldBegin, record.oldSize};
    }
    std::span<const std::uint8_t> newBytes(const PatchRecord& record) const
    {
        return {m_bytes.data() + record.newBegin, record.newSize};
    }

    void reserve(std::size_t records, std::size_t bytes);

private:
    friend class PatchBuilder;

    std::vector<PatchRecord> m_records;
    std::vector<std::uint8_t> m_bytes;
};

// For the parser: writes a record's bytes straight into the patch's store, so that no byte is copied twice.
class PatchBuilder {
public:
    explicit PatchBuilder(Patch& patch) : m_patch(patch) {}

    std::vector<std::uint8_t>& bytes() { return m_patch.m_bytes; }
    void pushRecord(const PatchRecord& record) { m_patch.m_records.push_back(record); }

private:
    Patch& m_patch;
};

} // namespace dravik::vkp
