#pragma once

// The image's bytes under a patch's records, as the records find them when they are played one after the other,
// without touching the image. Read-only checks use it to answer for overlapping records honestly: a record sees
// what the records before it (in the order played) wrote.
//
// When no two records that fit the image share a byte, nothing is copied: every record reads the image itself and
// writes are dropped, since no other record could see them. Otherwise the bytes under all records are copied once
// (their merged ranges, no more) and writes land in that copy.

#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

class RecordPlayback {
public:
    RecordPlayback(const Patch& patch, const std::uint8_t* image, std::size_t size);

    // The record's whole span (PatchRecord::span) lies inside the image.
    bool fits(std::size_t index) const { return m_fits[index] != 0; }

    // The record's span as the playback holds it now; only for records that fit. A write is seen by every later
    // read of another record; the writing record itself must not read its span again after writing it.
    const std::uint8_t* bytes(std::size_t index) const;
    void write(std::size_t index, std::span<const std::uint8_t> data);

    // Back to the image's bytes, nothing covered.
    void restart();

    // Marks the record's NEW bytes as covered: they are what a later record without OLD left, which cannot be put
    // back, so an earlier record is not judged by them. coverage(index) is the record's span as flags (not 0:
    // covered), or null when records share no bytes.
    void cover(std::size_t index);
    const std::uint8_t* coverage(std::size_t index) const;

    // Some records that fit share bytes: what one writes, another reads. Otherwise every record reads the image
    // as it is, whatever was played before, and one pass can answer for both directions.
    bool shared() const { return m_shared; }

private:
    struct Range {
        std::uint64_t begin;
        std::uint64_t end;
        std::size_t copyBegin;
    };

    const Patch& m_patch;
    const std::uint8_t* m_image;
    std::vector<std::uint8_t> m_fits;
    bool m_shared = false;                // some records share bytes: work on the copy
    std::vector<Range> m_ranges;          // merged spans of the records that fit, in address order
    std::vector<std::size_t> m_copyIndex; // per record: its first byte in m_copy
    std::vector<std::uint8_t> m_copy;
    std::vector<std::uint8_t> m_covered; // per byte of m_copy
};

// The index of the first byte where a and b differ, or count when none does.
std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

// bytes (the record's span) hold NEW, followed by OLD's extra bytes when OLD is longer; where covered is given, the
// bytes it flags are not compared.
bool holdsNew(const Patch& patch, const PatchRecord& record, const std::uint8_t* bytes,
              const std::uint8_t* covered = nullptr);

// "ADDRESS (line N): ", the start of a record's line in the check and revert texts.
void appendRecordLabel(std::string& out, const PatchRecord& record);

// "ADDRESS: the image holds XX, EXPECTED YY": where a record's bytes first differ from what it looks for.
void appendMismatch(std::string& out, std::uint64_t address, std::uint8_t imageByte, std::string_view expected,
                    std::uint8_t expectedByte);

} // namespace dravik::vkp
