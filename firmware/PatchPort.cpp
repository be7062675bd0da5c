#include "PatchPort.h"

#include "C166CodeReading.h"
#include "C166Instructions.h"
#include "HelperThread.h"
#include "HexText.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace dravik::vkp {

namespace {

using c166::FieldKind;
using c166::Instruction;
using c166::Operand;

constexpr std::size_t kMaximumCandidates = 1 << 16; // a scan that finds more grows its pattern and scans again
constexpr std::size_t kTargetBytes = 2;             // a target's own bytes: the instruction's first word
constexpr std::size_t kDataCompareBytes = 16;       // bytes at a data address that must be the same in both
constexpr std::size_t kPlacesShown = 8;

std::string hexNumber(std::uint64_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), kUpperHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

std::string signedHex(std::int64_t value)
{
    return value < 0 ? "-" + hexNumber(static_cast<std::uint64_t>(-value)) : "+" + hexNumber(value);
}

bool allFf(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0xFF; });
}

PortReason reasonOf(PortReasonKind kind, std::uint32_t address = 0, std::uint32_t value = 0)
{
    PortReason reason;
    reason.kind = kind;
    reason.address = address;
    reason.value = value;
    return reason;
}

std::uint32_t offset32(std::size_t offset) { return static_cast<std::uint32_t>(offset); }

// Every offset of IMAGE listed under the two bytes that stand there, in increasing order: where a run of bytes
// stands is looked up under its rarest pair of bytes and verified there, instead of scanning the whole image for
// each run. The hits are the same, in the same order, as a scan's.
class PairIndex {
public:
    PairIndex(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size), m_first(kKeys + 1, 0)
    {
        if (size < 2)
            return;
        for (std::size_t i = 0; i + 1 < size; ++i)
            ++m_first[key(&bytes[i]) + 1];
        for (std::size_t k = 0; k < kKeys; ++k)
            m_first[k + 1] += m_first[k];
        m_offsets.reset(new std::uint32_t[size - 1]); // every one written below
        std::vector<std::uint32_t> next(m_first.begin(), m_first.end() - 1);
        for (std::size_t i = 0; i + 1 < size; ++i)
            m_offsets[next[key(&bytes[i])]++] = static_cast<std::uint32_t>(i);
    }

    // Calls found(offset) for each offset where needle[0, length) stands, in increasing order, until it returns
    // false. A needle of one byte is scanned for.
    template <typename Found>
    void forEach(const std::uint8_t* needle, std::size_t length, Found&& found) const
    {
        if (length == 0 || length > m_size)
            return;
        if (length == 1) {
            for (std::size_t i = 0; i < m_size; ++i) {
                if (m_bytes[i] == needle[0] && !found(i))
                    return;
            }
            return;
        }
        std::size_t pick = 0, fewest = SIZE_MAX;
        for (std::size_t j = 0; j + 1 < length; ++j) {
            const std::size_t k = key(&needle[j]);
            if (m_first[k + 1] - m_first[k] < fewest) {
                fewest = m_first[k + 1] - m_first[k];
                pick = j;
            }
        }
        const std::size_t k = key(&needle[pick]);
        for (std::size_t n = m_first[k]; n < m_first[k + 1]; ++n) {
            const std::size_t at = m_offsets[n];
            if (at < pick)
                continue;
            const std::size_t hit = at - pick;
            if (hit + length > m_size)
                break;
            // The pair is the needle's already: a needle of two bytes is found.
            if ((length == 2 || std::memcmp(m_bytes + hit, needle, length) == 0) && !found(hit))
                return;
        }
    }

private:
    static constexpr std::size_t kKeys = 1 << 16;
    static std::size_t key(const std::uint8_t* at) { return std::size_t{at[0]} << 8 | at[1]; }
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::vector<std::uint32_t> m_first;         // per pair of bytes: where its offsets begin in m_offsets
    std::unique_ptr<std::uint32_t[]> m_offsets; // every offset but the last, by the pair that stands there
};

} // namespace

// What the ports of one image pair share: IMAGE's index and FROM's reading, each made when a port first needs it.
struct PortPair::Prepared {
    Prepared(const std::uint8_t* fromBytes, std::size_t fromBytesSize, const std::uint8_t* imageBytes,
             std::size_t imageBytesSize)
        : from(fromBytes), fromSize(fromBytesSize), image(imageBytes), imageSize(imageBytesSize)
    {
    }

    const std::uint8_t* from;
    std::size_t fromSize;
    const std::uint8_t* image;
    std::size_t imageSize;
    mutable std::once_flag indexMade, readingMade, runsMade;
    mutable std::vector<std::pair<std::size_t, std::size_t>> freeRuns;
    mutable std::optional<PairIndex> index;
    mutable std::optional<c166::FirmwareReading> reading;

    const PairIndex& imageIndex() const
    {
        std::call_once(indexMade, [&] { index.emplace(image, imageSize); });
        return *index;
    }
    // IMAGE's runs of at least kFreeRun FF bytes, [begin, end), in address order.
    const std::vector<std::pair<std::size_t, std::size_t>>& imageFreeRuns() const
    {
        std::call_once(runsMade, [&] {
            for (std::size_t k = 0; k < imageSize;) {
                if (image[k] != 0xFF) {
                    ++k;
                    continue;
                }
                std::size_t end = k;
                while (end < imageSize && image[end] == 0xFF)
                    ++end;
                if (end - k >= kFreeRun)
                    freeRuns.emplace_back(k, end);
                k = end;
            }
        });
        return freeRuns;
    }
    const c166::FirmwareReading& fromReading() const
    {
        std::call_once(readingMade, [&] { reading.emplace(from, fromSize); });
        return *reading;
    }
};

namespace {

// Where the same code stands in IMAGE, or why it cannot be said.
struct Located {
    enum class Outcome { Found, NotFound, Ambiguous, TooShort, ContextCut } outcome = Outcome::NotFound;
    std::size_t offset = 0;          // Found: in IMAGE
    std::size_t context = 0;         // Found, ContextCut
    std::size_t after = 0;           // Found: the bytes after the record that match there
    std::vector<std::size_t> places; // Ambiguous: the first few
    std::size_t placeCount = 0;
};

// A run of records read and moved as one: records that follow one another without a gap, or cave records.
struct Block {
    std::size_t begin = 0, end = 0;   // FROM offsets, end exclusive
    std::vector<std::size_t> records; // in address order
    bool cave = false;
    bool placed = false;
    std::size_t newBegin = 0;                     // placed: where begin goes in IMAGE
    std::size_t matchedAfter = 0;                 // placed: FROM's bytes after end found there too
    std::vector<std::size_t> entries;             // cave: where the patch's code enters it
    std::optional<std::vector<Instruction>> code; // how NEW is read; nullopt: not read with certainty
    bool refused = false;                         // some record of it has a reason
};

// What relocating a block made: its bytes for IMAGE, and why they cannot be made.
struct Relocated {
    std::vector<std::uint8_t> bytes;                         // the block's bytes for IMAGE (where NEW covers them)
    std::vector<std::pair<std::size_t, PortReason>> reasons; // each with the FROM offset it belongs to
    std::vector<std::pair<std::size_t, std::string>> relocations;
};

const c166::FirmwareReading& noReading()
{
    static const c166::FirmwareReading none;
    return none;
}

class Porter {
public:
    // forced: each record's place in IMAGE, proven elsewhere; the port then only says whether IMAGE holds the
    // patch there (verdict AppliedAlready) or not (NotPorted).
    // prepared: IMAGE's index, and FROM's reading where from is its FROM.
    Porter(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const PortPair::Prepared& prepared,
           const PortControl& control, const std::vector<std::uint32_t>* forced = nullptr)
        : m_patch(patch), m_haveFrom(from != nullptr), m_image(prepared.image), m_imageSize(prepared.imageSize),
          m_prepared(prepared), m_sharedFrom(from != nullptr && from == prepared.from), m_control(control),
          m_forced(forced)
    {
        if (m_haveFrom)
            m_from = {from, fromSize};
    }

    PortReport run();

private:
    const Patch& m_patch;
    bool m_haveFrom;
    const std::uint8_t* m_image;
    std::size_t m_imageSize;
    const PortPair::Prepared& m_prepared;
    bool m_sharedFrom; // m_from is the prepared FROM's bytes: its reading is shared
    const PortControl& m_control;
    const std::vector<std::uint32_t>* m_forced;
    std::span<const std::uint8_t> m_from;                  // the caller's bytes, or m_fromCopy
    std::vector<std::uint8_t> m_fromCopy;                  // FROM before the patch: records found applied put back
    std::vector<std::uint8_t> m_patched;                   // FROM with the patch applied
    const c166::FirmwareReading* m_reading = &noReading(); // without FROM: nothing is known of the code
    std::optional<c166::FirmwareReading> m_ownReading;     // FROM's, where it is not the prepared one
    std::vector<Block> m_blocks;
    std::vector<std::size_t> m_blockOf;                          // each record's block
    std::vector<std::pair<std::size_t, std::size_t>> m_reserved; // places in IMAGE taken, [begin, end)
    PortReport m_report;
    std::size_t m_located = 0;
    // locate's buffers, kept from one call to the next (a scan may hold kMaximumCandidates places), and the places
    // of code targets found so far: a function that many records call is looked for once.
    mutable std::vector<std::size_t> m_candidates, m_lengths, m_afters;
    mutable std::unordered_map<std::size_t, Located> m_targets;

    std::size_t fromSize() const { return m_from.size(); }
    const PatchRecord& record(std::size_t i) const { return m_patch.records()[i]; }
    void refuse(std::size_t i, PortReason reason)
    {
        m_report.records[i].reasons.push_back(std::move(reason));
        m_blocks[m_blockOf[i]].refused = true;
    }
    bool cancelled() const { return m_control.cancel != nullptr && m_control.cancel->load(); }
    void locatedOne(std::size_t records)
    {
        m_located += records;
        if (m_control.progress)
            m_control.progress(m_located, m_patch.size());
    }

    bool readFrom();
    void formBlocks();
    bool isCave(const PatchRecord& r) const;
    // Locate each block.
    bool locateBlocks();
    Located locate(std::size_t position, std::size_t length) const;
    Located locateOld(std::span<const std::uint8_t> oldBytes, std::size_t position) const;
    void scan(std::size_t begin, std::size_t end, std::size_t position, std::vector<std::size_t>& found) const;
    bool matchesAt(std::size_t fromBegin, std::size_t fromEnd, std::size_t imageBegin) const;
    bool fixedByte(std::size_t at) const { return !m_reading->variable(at); }
    // Read the code.
    void readCode();
    std::vector<std::size_t> targetsInCaves(const Block& block, const std::vector<Instruction>& code) const;
    // Place the caves.
    void placeCaves();
    std::optional<std::size_t> freePlace(std::size_t desired, std::size_t size) const;
    void reserve(std::size_t begin, std::size_t size);
    // Relocate.
    Relocated relocate(const Block& block, const std::vector<Instruction>& code) const;
    std::optional<std::size_t> newPlaceOf(std::size_t fromOffset, bool anyCode, PortReason& why) const;
    bool dataKept(std::uint32_t address) const;
    // Check the result.
    void relocateAndCheckResult();
};

// FROM's bytes before the patch: a record found applied has its OLD put back, bottom to top.
bool Porter::readFrom()
{
    const CheckReport check = checkPatch(m_patch, m_from.data(), m_from.size());
    const CheckVerdict verdict = check.verdict();
    if (verdict == CheckVerdict::Conflict || verdict == CheckVerdict::PartlyApplied) {
        m_report.fromConflict = firstConflictText(m_patch, check);
        if (m_report.fromConflict.empty())
            m_report.fromConflict = "some records are applied in FROM and some are not";
        return false;
    }
    if (verdict == CheckVerdict::Applied) {
        m_sharedFrom = false;
        m_fromCopy.assign(m_from.begin(), m_from.end());
        m_from = m_fromCopy;
        for (std::size_t i = m_patch.size(); i-- > 0;) {
            const PatchRecord& patchRecord = record(i);
            if (!patchRecord.hasOld())
                continue;
            const auto oldBytes = m_patch.oldBytes(patchRecord);
            std::copy(oldBytes.begin(), oldBytes.end(),
                      m_fromCopy.begin() + static_cast<std::ptrdiff_t>(patchRecord.address));
        }
    }
    m_patched.assign(m_from.begin(), m_from.end());
    applyPatch(m_patch, m_patched.data(), m_patched.size());
    return true;
}

// New code in a free area: OLD all FF, inside a run of at least kFreeRun FF bytes of FROM. An FF FF that is an
// immediate (#0FFFFh) stands in code, a short run.
bool Porter::isCave(const PatchRecord& patchRecord) const
{
    if (!allFf(m_patch.oldBytes(patchRecord)) || !m_haveFrom)
        return false;
    std::size_t begin = patchRecord.address, end = std::size_t{patchRecord.address} + patchRecord.span();
    while (begin > 0 && m_from[begin - 1] == 0xFF && end - begin < kFreeRun)
        --begin;
    while (end < fromSize() && m_from[end] == 0xFF && end - begin < kFreeRun)
        ++end;
    return end - begin >= kFreeRun;
}

// Records in address order: those that follow one another without a gap make one block; cave records that lie
// close together (kCaveGap, FF between) make one. Records that share bytes are refused.
void Porter::formBlocks()
{
    const auto& records = m_patch.records();
    std::vector<std::size_t> order;
    m_blockOf.assign(records.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].address < records[b].address; });
    std::vector<PortReason> early(records.size());
    std::vector<bool> hasEarly(records.size(), false);
    std::size_t reaching = records.size(); // the record before that reaches furthest
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        const PatchRecord& patchRecord = records[i];
        if (!patchRecord.hasOld()) {
            early[i] = reasonOf(PortReasonKind::NoOld);
            hasEarly[i] = true;
        }
        if (reaching < records.size()) {
            const PatchRecord& before = records[reaching];
            if (std::uint64_t{before.address} + before.span() > patchRecord.address) {
                PortReason overlap = reasonOf(PortReasonKind::Overlaps, before.address, patchRecord.address);
                overlap.line = before.line;
                early[i] = overlap;
                hasEarly[i] = true;
            }
        }
        if (reaching == records.size() || std::uint64_t{patchRecord.address} + patchRecord.span() >
                                              std::uint64_t{records[reaching].address} + records[reaching].span())
            reaching = i;
        const bool cave = patchRecord.hasOld() && isCave(patchRecord);
        bool joined = false;
        if (!m_blocks.empty()) {
            Block& last = m_blocks.back();
            if (last.cave == cave && !cave && last.end == patchRecord.address) {
                joined = true;
            } else if (last.cave && cave && patchRecord.address <= last.end + kCaveGap &&
                       patchRecord.address >= last.end) {
                joined = std::all_of(m_from.begin() + static_cast<std::ptrdiff_t>(last.end),
                                     m_from.begin() + static_cast<std::ptrdiff_t>(patchRecord.address),
                                     [](std::uint8_t b) { return b == 0xFF; });
            }
        }
        if (!joined) {
            Block block;
            block.begin = patchRecord.address;
            block.end = patchRecord.address;
            block.cave = cave;
            m_blocks.push_back(block);
        }
        Block& block = m_blocks.back();
        block.records.push_back(i);
        block.end = std::max<std::size_t>(block.end, std::size_t{patchRecord.address} + patchRecord.span());
        m_blockOf[i] = m_blocks.size() - 1;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (hasEarly[i])
            refuse(i, early[i]);
    }
}

bool Porter::matchesAt(std::size_t fromBegin, std::size_t fromEnd, std::size_t imageBegin) const
{
    if (imageBegin + (fromEnd - fromBegin) > m_imageSize)
        return false;
    for (std::size_t i = fromBegin; i < fromEnd; ++i) {
        if (fixedByte(i) && m_from[i] != m_image[imageBegin + (i - fromBegin)])
            return false;
    }
    return true;
}

// The IMAGE offsets, an even distance from position, where FROM's [begin, end) stands with its address fields
// as any byte; each given as the offset that corresponds to FROM's position. At most kMaximumCandidates + 1.
void Porter::scan(std::size_t begin, std::size_t end, std::size_t position, std::vector<std::size_t>& found) const
{
    found.clear();
    // The anchor: the longest run of bytes that must match.
    std::size_t anchorBegin = begin, anchorLength = 0;
    for (std::size_t i = begin; i < end;) {
        if (!fixedByte(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && fixedByte(j))
            ++j;
        if (j - i > anchorLength) {
            anchorBegin = i;
            anchorLength = j - i;
        }
        i = j;
    }
    if (anchorLength == 0)
        return;
    m_prepared.imageIndex().forEach(&m_from[anchorBegin], anchorLength, [&](std::size_t hitOffset) {
        if (hitOffset < anchorBegin - begin)
            return true;
        const std::size_t windowBegin = hitOffset - (anchorBegin - begin);
        const std::size_t candidate = windowBegin + (position - begin);
        if ((candidate ^ position) % 2 != 0 || !matchesAt(begin, end, windowBegin))
            return true;
        found.push_back(candidate);
        return found.size() <= kMaximumCandidates;
    });
}

// FROM's [position, position + length) in IMAGE: its context grown until it is found exactly once. In place is
// no exception: the bytes at the record's own address prove nothing unless they are found there alone.
Located Porter::locate(std::size_t position, std::size_t length) const
{
    Located located;
    const std::size_t size = fromSize();
    const std::size_t end = std::min(size, position + length);
    std::size_t before = 0, after = 0;
    // A record that covers only an address field: its neighbours must say something first.
    const auto fixedBytes = [&] {
        std::size_t fixed = 0;
        for (std::size_t k = position - before; k < end + after; ++k)
            fixed += fixedByte(k) ? 1 : 0;
        return fixed;
    };
    while (fixedBytes() < 2 && (before < position || end + after < size)) {
        before = std::min(position, before + 2);
        after = std::min(size - end, after + 2);
    }
    std::vector<std::size_t>& candidates = m_candidates;
    scan(position - before, end + after, position, candidates);
    // Too common to keep every place: a longer pattern, scanned again.
    while (candidates.size() > kMaximumCandidates && end - position + before + after < kMaximumContext) {
        after = std::min(size - end, after + 8);
        before = std::min(position, before + 8);
        scan(position - before, end + after, position, candidates);
    }
    if (candidates.empty())
        return located;
    // Each place's context, grown two bytes at a time on either side for as long as it matches FROM: the
    // place whose context is longest, and longer than any other's, is the one found once; a copy of a few
    // bytes of FROM (a decoy at the record's own address) loses to the code that goes on matching.
    const std::size_t reach = kMaximumContext / 2;
    std::vector<std::size_t>& lengths = m_lengths;
    std::vector<std::size_t>& afters = m_afters;
    lengths.clear();
    afters.clear();
    std::size_t longest = 0, ties = 0;
    for (std::size_t candidate : candidates) {
        std::size_t grownBefore = before, grownAfter = after;
        while (grownBefore + 2 <= std::min(position, reach) && candidate >= grownBefore + 2 &&
               matchesAt(position - grownBefore - 2, position - grownBefore, candidate - grownBefore - 2))
            grownBefore += 2;
        while (grownAfter + 2 <= std::min(size - end, reach) &&
               matchesAt(end + grownAfter, end + grownAfter + 2, candidate + (end - position) + grownAfter))
            grownAfter += 2;
        const std::size_t length = grownBefore + (end - position) + grownAfter;
        lengths.push_back(length);
        afters.push_back(grownAfter);
        if (length > longest) {
            longest = length;
            ties = 1;
        } else if (length == longest) {
            ++ties;
        }
    }
    // The runner-up: a place that holds a context of kMinimumContext bytes too must be less than half as long,
    // else the two cannot be told apart.
    std::size_t second = 0;
    for (std::size_t length : lengths) {
        if (length < longest)
            second = std::max(second, length);
    }
    const bool clear = ties == 1 && (second < kMinimumContext || longest >= 2 * second);
    located.context = longest;
    if (clear) {
        const std::size_t k =
            static_cast<std::size_t>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin());
        if (longest >= std::min(kMinimumContext, size)) {
            located.outcome = Located::Outcome::Found;
            located.offset = candidates[k];
            located.after = afters[k];
        } else {
            located.outcome = Located::Outcome::ContextCut;
        }
        return located;
    }
    located.outcome = Located::Outcome::Ambiguous;
    const std::size_t shown = ties == 1 ? std::max(second, kMinimumContext) : longest;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (lengths[k] < shown)
            continue;
        ++located.placeCount;
        if (located.places.size() < kPlacesShown)
            located.places.push_back(candidates[k]);
    }
    return located;
}

// Without FROM: OLD's own bytes, which must stand exactly once in IMAGE; an OLD too short to prove anything
// found once only at the record's own address.
Located Porter::locateOld(std::span<const std::uint8_t> oldBytes, std::size_t position) const
{
    Located located;
    std::vector<std::size_t> places;
    std::size_t count = 0;
    m_prepared.imageIndex().forEach(oldBytes.data(), oldBytes.size(), [&](std::size_t offset) {
        if ((offset ^ position) % 2 == 0 && ++count <= kPlacesShown)
            places.push_back(offset);
        return true;
    });
    located.context = oldBytes.size();
    if (count == 1 && oldBytes.size() < kMinimumOldWithoutFrom && places.front() != position) {
        located.outcome = Located::Outcome::TooShort;
    } else if (count == 1) {
        located.outcome = Located::Outcome::Found;
        located.offset = places.front();
    } else if (count > 1) {
        located.outcome = Located::Outcome::Ambiguous;
        located.placeCount = count;
        located.places = std::move(places);
    }
    return located;
}

PortReason placesReason(PortReasonKind kind, const Located& located)
{
    PortReason reason = reasonOf(kind);
    reason.count = located.placeCount;
    for (std::size_t place : located.places)
        reason.places.push_back(offset32(place));
    return reason;
}

// Each block that is not a cave, where its context is found once in IMAGE.
bool Porter::locateBlocks()
{
    for (Block& block : m_blocks) {
        if (cancelled())
            return false;
        if (block.cave || block.refused) {
            locatedOne(block.records.size());
            continue;
        }
        Located located;
        if (m_haveFrom) {
            located = locate(block.begin, block.end - block.begin);
        } else {
            std::vector<std::uint8_t> oldBytes;
            for (std::size_t i : block.records) {
                const auto recordOld = m_patch.oldBytes(record(i));
                oldBytes.insert(oldBytes.end(), recordOld.begin(), recordOld.end());
                oldBytes.resize(std::size_t{record(i).address} + record(i).span() - block.begin, 0);
            }
            located = locateOld(oldBytes, block.begin);
        }
        locatedOne(block.records.size());
        const std::size_t first = block.records.front();
        switch (located.outcome) {
        case Located::Outcome::Found:
            if (located.offset + (block.end - block.begin) > m_imageSize) {
                refuse(first, reasonOf(PortReasonKind::RunsPastImage));
                break;
            }
            block.placed = true;
            block.newBegin = located.offset;
            block.matchedAfter = located.after;
            for (std::size_t i : block.records) {
                RecordPort& port = m_report.records[i];
                port.newAddress = offset32(located.offset + (record(i).address - block.begin));
                port.placement = located.offset == block.begin ? Placement::InPlace : Placement::Moved;
                port.context = located.context;
            }
            break;
        case Located::Outcome::NotFound:
            refuse(first, reasonOf(PortReasonKind::NotFound));
            break;
        case Located::Outcome::Ambiguous:
            refuse(first, placesReason(PortReasonKind::FoundInPlaces, located));
            break;
        case Located::Outcome::ContextCut:
            refuse(first, reasonOf(PortReasonKind::ContextCut, 0, offset32(located.context)));
            break;
        case Located::Outcome::TooShort:
            refuse(first, reasonOf(PortReasonKind::OldTooShort, 0, offset32(block.end - block.begin)));
            break;
        }
    }
    return true;
}

// The targets of code's calls and jumps that lie in a cave block of the patch: where it is entered.
std::vector<std::size_t> Porter::targetsInCaves(const Block& block, const std::vector<Instruction>& code) const
{
    std::vector<std::size_t> targets;
    const std::uint32_t fromBase = c166::imageBase(fromSize());
    for (const Instruction& ins : code) {
        if (ins.at + 4 > m_patched.size())
            continue;
        const Operand operand = c166::opcode(m_patched[ins.at]).operand;
        if (operand != Operand::FarTarget && operand != Operand::SegmentTarget)
            continue;
        bool written = false;
        for (std::size_t k = ins.at; k < ins.at + ins.length; ++k)
            written = written || (k >= block.begin && k < block.end && m_patched[k] != m_from[k]);
        if (!written)
            continue;
        const auto target =
            c166::offsetOfAddress(c166::codeTarget(&m_patched[ins.at], fromBase + offset32(ins.at)), fromSize());
        if (target)
            targets.push_back(*target);
    }
    return targets;
}

// How each block's NEW is read. A block in code: from FROM's instruction that covers its first byte where FROM
// is read with certainty there, or from its first byte where the author wrote a hook (a JMPS or CALLS) there.
// A cave: from where the patch's code enters it, across all its lines, following its branches; entries found
// while reading caves are followed too.
void Porter::readCode()
{
    if (!m_haveFrom) {
        for (Block& block : m_blocks)
            block.code = c166::walkFrom(m_patched.data(), m_patched.size(), block.begin, block.end);
        return;
    }
    std::vector<std::size_t> targets;
    for (Block& block : m_blocks) {
        if (block.cave || block.begin + 2 > fromSize())
            continue;
        std::optional<std::size_t> start = m_reading->instructionAt(block.begin);
        const std::uint8_t first = m_patched[block.begin];
        const bool hook = (first == 0xFA || first == 0xDA) && block.end - block.begin >= 4 && block.begin % 2 == 0 &&
                          m_patched[block.begin] != m_from[block.begin];
        if (hook)
            start = block.begin;
        if (!start)
            continue;
        // The rest of the block must be read with certainty too, unless NEW's own instructions cover it.
        block.code = c166::walkFrom(m_patched.data(), m_patched.size(), *start, block.end);
        const std::size_t walked = block.code->back().at + block.code->back().length;
        for (std::size_t k = block.begin; k < std::min(walked, block.end); ++k) {
            if (!hook && !m_reading->certain(k)) {
                block.code.reset();
                break;
            }
        }
        if (block.code) {
            const auto found = targetsInCaves(block, *block.code);
            targets.insert(targets.end(), found.begin(), found.end());
        }
    }
    // Caves, read again while their code finds new entries.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t target : targets) {
            for (Block& block : m_blocks) {
                if (block.cave && target >= block.begin && target < block.end &&
                    std::find(block.entries.begin(), block.entries.end(), target) == block.entries.end()) {
                    block.entries.push_back(target);
                    grew = true;
                }
            }
        }
        targets.clear();
        if (!grew)
            break;
        for (Block& block : m_blocks) {
            if (!block.cave || block.entries.empty())
                continue;
            block.code = c166::readFromEntries(m_patched.data(), block.begin, block.end, block.entries);
            if (block.code) {
                const auto found = targetsInCaves(block, *block.code);
                targets.insert(targets.end(), found.begin(), found.end());
            }
        }
    }
}

void Porter::reserve(std::size_t begin, std::size_t size)
{
    const std::size_t end = std::min(m_imageSize, begin + size);
    if (begin < end)
        m_reserved.emplace_back(begin, end);
}

// A place for size bytes in IMAGE: inside a run of at least kFreeRun FF bytes not reserved, even, inside one
// segment; desired itself when it is free, else the nearest, kFreeMargin bytes into its run.
std::optional<std::size_t> Porter::freePlace(std::size_t desired, std::size_t size) const
{
    const std::uint32_t base = c166::imageBase(m_imageSize);
    const auto inOneSegment = [&](std::size_t at) {
        return (base + at) / c166::kSegmentSize == (base + at + size - 1) / c166::kSegmentSize;
    };
    const auto isFree = [&](std::size_t at) {
        return m_image[at] == 0xFF && std::none_of(m_reserved.begin(), m_reserved.end(), [&](const auto& taken) {
                   return at >= taken.first && at < taken.second;
               });
    };
    const auto runAround = [&](std::size_t begin, std::size_t end) {
        while (begin > 0 && isFree(begin - 1) && end - begin < kFreeRun)
            --begin;
        while (end < m_imageSize && isFree(end) && end - begin < kFreeRun)
            ++end;
        return end - begin;
    };
    if (desired % 2 == 0 && desired + size <= m_imageSize && inOneSegment(desired)) {
        bool free = true;
        for (std::size_t k = desired; k < desired + size && free; ++k)
            free = isFree(k);
        if (free && runAround(desired, desired + size) >= kFreeRun)
            return desired;
    }
    std::optional<std::size_t> best;
    const auto distance = [&](std::size_t at) { return at > desired ? at - desired : desired - at; };
    const auto consider = [&](std::size_t at, std::size_t runBegin, std::size_t runEnd) {
        if (at < runBegin || at % 2 != 0 || at + size > runEnd || !inOneSegment(at))
            return;
        if (!best || distance(at) < distance(*best))
            best = at;
    };
    // The runs of free bytes, in address order: IMAGE's runs of kFreeRun FF bytes or more (a shorter one holds no
    // run that long), less the places taken.
    std::vector<std::pair<std::size_t, std::size_t>> taken = m_reserved;
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (const auto& [runBegin, runEnd] : m_prepared.imageFreeRuns()) {
        std::size_t at = runBegin;
        for (const auto& [takenBegin, takenEnd] : taken) {
            if (takenEnd <= at || takenBegin >= runEnd)
                continue;
            if (takenBegin > at)
                runs.emplace_back(at, takenBegin);
            at = std::max(at, takenEnd);
        }
        if (at < runEnd)
            runs.emplace_back(at, runEnd);
    }
    for (const auto& [k, runEnd] : runs) {
        const std::size_t first = (k + kFreeMargin + 1) & ~std::size_t{1};
        if (runEnd - k >= kFreeRun && first + size <= runEnd) {
            const std::size_t last = (runEnd - size) & ~std::size_t{1};
            const std::size_t clamped = std::clamp(desired & ~std::size_t{1}, first, last);
            consider(clamped, first, runEnd);
            // A block that would cross a segment's end: the segment's start after it, or its end before it.
            const std::size_t segmentEnd = ((base + clamped) / c166::kSegmentSize + 1) * c166::kSegmentSize - base;
            consider(segmentEnd, first, runEnd);
            if (segmentEnd >= size)
                consider((segmentEnd - size) & ~std::size_t{1}, first, runEnd);
        }
    }
    return best;
}

void Porter::placeCaves()
{
    for (Block& block : m_blocks) {
        if (!block.cave || block.refused)
            continue;
        const std::size_t size = block.end - block.begin;
        const std::optional<std::size_t> place = freePlace(block.begin, size);
        if (!place) {
            refuse(block.records.front(), reasonOf(PortReasonKind::NoFreeArea, 0, offset32(size)));
            continue;
        }
        block.placed = true;
        block.newBegin = *place;
        for (std::size_t i : block.records) {
            RecordPort& port = m_report.records[i];
            port.placement = Placement::FreeArea;
            port.freeArea = offset32(*place);
            port.newAddress = offset32(*place + (record(i).address - block.begin));
        }
        reserve(*place, size);
    }
}

// Where FROM's offset lies in IMAGE: inside a block of the patch (or at its end, where a jump back behind a
// hook goes), with that block; elsewhere, where the same code stands, when code is known to start there (a
// target of the image's own calls) or anyCode (a relative branch, checked to move with its instruction).
std::optional<std::size_t> Porter::newPlaceOf(std::size_t fromOffset, bool anyCode, PortReason& why) const
{
    for (const Block& block : m_blocks) {
        const bool atEnd = fromOffset == block.end && block.matchedAfter >= kTargetBytes;
        if (fromOffset >= block.begin && (fromOffset < block.end || atEnd)) {
            if (!block.placed) {
                why.kind = PortReasonKind::TargetNotPlaced;
                why.line = record(block.records.front()).line;
                why.count = block.begin;
                return std::nullopt;
            }
            return block.newBegin + (fromOffset - block.begin);
        }
    }
    if (!anyCode && !m_reading->knownEntry(fromOffset) && !m_reading->afterEnd(fromOffset)) {
        why.kind = PortReasonKind::TargetUnknown;
        return std::nullopt;
    }
    auto known = m_targets.find(fromOffset);
    if (known == m_targets.end())
        known = m_targets.emplace(fromOffset, locate(fromOffset, kTargetBytes)).first;
    const Located& located = known->second;
    if (located.outcome == Located::Outcome::Found)
        return located.offset;
    if (located.outcome == Located::Outcome::Ambiguous) {
        const PortReason places = placesReason(PortReasonKind::TargetInPlaces, located);
        why.kind = places.kind;
        why.count = places.count;
        why.places = places.places;
    } else {
        why.kind = PortReasonKind::TargetNotFound;
    }
    return std::nullopt;
}

// A data address the new bytes use: kept when IMAGE holds what FROM holds there.
bool Porter::dataKept(std::uint32_t address) const
{
    const std::optional<std::size_t> inFrom = c166::offsetOfAddress(address, fromSize());
    if (!inFrom)
        return true; // RAM or the processor's own: the same in both
    const std::optional<std::size_t> inImage = c166::offsetOfAddress(address, m_imageSize);
    const std::size_t count = std::min(kDataCompareBytes, fromSize() - *inFrom);
    return inImage && *inImage + count <= m_imageSize &&
           std::equal(m_from.begin() + static_cast<std::ptrdiff_t>(*inFrom),
                      m_from.begin() + static_cast<std::ptrdiff_t>(*inFrom + count), m_image + *inImage);
}

// The block's bytes for IMAGE, read as code: every field the patch writes, as its instruction says. Bytes the
// patch leaves as they are stay IMAGE's; a field the patch writes in part is written whole.
Relocated Porter::relocate(const Block& block, const std::vector<Instruction>& code) const
{
    Relocated result;
    const std::size_t size = block.end - block.begin;
    const std::size_t newBegin = block.newBegin;
    result.bytes.assign(size, 0);
    std::vector<std::uint8_t> covered(size, 0), changed(size, 0);
    for (std::size_t i : block.records) {
        const PatchRecord& patchRecord = record(i);
        const auto oldBytes = m_patch.oldBytes(patchRecord);
        const auto newBytes = m_patch.newBytes(patchRecord);
        for (std::size_t k = 0; k < newBytes.size(); ++k) {
            const std::size_t at = patchRecord.address - block.begin + k;
            covered[at] = 1;
            changed[at] = k >= oldBytes.size() || newBytes[k] != oldBytes[k];
            result.bytes[at] = changed[at] || newBegin + at >= m_imageSize ? newBytes[k] : m_image[newBegin + at];
        }
    }
    const std::size_t viewSize = m_patched.size();
    const auto byteAt = [&](std::size_t k) { return k < viewSize ? m_patched[k] : std::uint8_t{0xFF}; };
    const auto inBlock = [&](std::size_t k) { return k >= block.begin && k < block.end; };
    const auto isChanged = [&](std::size_t k) { return inBlock(k) && changed[k - block.begin] != 0; };
    const auto fieldWritten = [&](const Instruction& ins, const c166::Field& field) {
        for (std::size_t k = 0; k < field.size; ++k) {
            if (isChanged(ins.at + field.at + k))
                return true;
        }
        return false;
    };
    // A byte of a relocated field: into the block where NEW covers it, else IMAGE must hold it already.
    const auto putField = [&](std::size_t k, std::uint8_t byte) {
        if (inBlock(k) && covered[k - block.begin] != 0) {
            result.bytes[k - block.begin] = byte;
            return true;
        }
        const std::int64_t inImage =
            static_cast<std::int64_t>(newBegin) + static_cast<std::int64_t>(k) - static_cast<std::int64_t>(block.begin);
        return inImage >= 0 && static_cast<std::size_t>(inImage) < m_imageSize &&
               m_image[static_cast<std::size_t>(inImage)] == byte;
    };
    const std::uint32_t fromBase = c166::imageBase(m_haveFrom ? fromSize() : m_imageSize);
    const std::uint32_t imageBase = c166::imageBase(m_imageSize);
    const std::int64_t delta = static_cast<std::int64_t>(newBegin) - static_cast<std::int64_t>(block.begin);
    const auto note = [&](std::size_t at, PortReason reason) {
        for (const auto& [where, seen] : result.reasons) {
            if (seen == reason)
                return;
        }
        result.reasons.emplace_back(at, std::move(reason));
    };

    // The data area an EXTS/EXTP sets for the instructions after it, while it lasts.
    struct Extension {
        std::uint32_t area = 0;
        bool page = false;
        bool written = false;
        std::size_t left = 0;
    } extension;
    for (std::size_t n = 0; n < code.size(); ++n) {
        const Instruction& ins = code[n];
        std::uint8_t b[4] = {byteAt(ins.at), byteAt(ins.at + 1), byteAt(ins.at + 2), byteAt(ins.at + 3)};
        const c166::Opcode& op = c166::opcode(b[0]);
        const bool complete = ins.at + ins.length <= viewSize;
        const std::uint32_t label = offset32(ins.at);
        const bool extended = extension.left > 0 && (n == 0 || code[n - 1].at + code[n - 1].length == ins.at);
        if (extension.left > 0)
            --extension.left;
        // A field is the patch's when it writes a byte of it, or the opcode: a new instruction.
        bool written = isChanged(ins.at);
        for (const c166::Field& field : c166::fields(b))
            written = written || fieldWritten(ins, field);
        if (op.operand == Operand::Extend) {
            extension.page = (b[1] >> 6 & 1) != 0; // EXTS 00, EXTP 01, EXTSR 10, EXTPR 11
            extension.area = extension.page ? (std::uint32_t{b[2]} | (std::uint32_t{b[3]} & 3) << 8) * c166::kPageSize
                                            : std::uint32_t{b[2]} << 16;
            extension.left = ((b[1] >> 4) & 3) + 1;
            extension.written = written;
            if (!written)
                continue;
            if (!m_haveFrom) {
                if (c166::offsetOfAddress(extension.area, m_imageSize)) {
                    PortReason reason = reasonOf(PortReasonKind::DataWithoutFrom, label);
                    reason.text = op.mnemonic;
                    note(ins.at, reason);
                }
                continue;
            }
            bool used = false;
            for (std::size_t m = n + 1; m < code.size() && m <= n + extension.left; ++m)
                used = used || c166::opcode(byteAt(code[m].at)).operand == Operand::Mem;
            if (!used && c166::offsetOfAddress(extension.area, fromSize()))
                note(ins.at, reasonOf(PortReasonKind::DataThroughPointer, 0, extension.area));
            continue;
        }
        if (op.operand == Operand::Mem && extended && (written || extension.written) && m_haveFrom) {
            const std::uint32_t mem = std::uint32_t{b[2]} | std::uint32_t{b[3]} << 8;
            const std::uint32_t address =
                extension.page ? extension.area + (mem & (c166::kPageSize - 1)) : extension.area | mem;
            if (!dataKept(address))
                note(ins.at, reasonOf(PortReasonKind::DataMoved, 0, address));
            continue;
        }
        if (!written)
            continue;
        const std::uint32_t fromAddress = fromBase + offset32(ins.at);
        switch (op.operand) {
        case Operand::FarTarget:
        case Operand::SegmentTarget: {
            const bool far = op.operand == Operand::FarTarget;
            const std::uint32_t word = std::uint32_t{b[2]} | std::uint32_t{b[3]} << 8;
            const std::string was =
                far ? std::string(op.mnemonic) + " " + c166::segmentText(b[1]) + "," + c166::wordText(word)
                    : std::string(op.mnemonic) + " " + c166::wordText(word);
            if (!complete || (!m_haveFrom && !inBlock(ins.at + ins.length - 1))) {
                PortReason reason = reasonOf(PortReasonKind::RunsPastRecord, label);
                reason.text = op.mnemonic;
                note(ins.at, reason);
                break;
            }
            if (!m_haveFrom) {
                PortReason reason = reasonOf(PortReasonKind::TargetWithoutFrom, label);
                reason.text = was;
                note(ins.at, reason);
                break;
            }
            const std::uint32_t target = c166::codeTarget(b, fromAddress);
            const std::optional<std::size_t> inFrom = c166::offsetOfAddress(target, fromSize());
            bool placedAll = true;
            if (!inFrom) {
                for (std::size_t k = far ? 1 : 2; k < 4; ++k)
                    placedAll = putField(ins.at + k, b[k]) && placedAll;
                if (placedAll)
                    result.relocations.emplace_back(ins.at, was + ": outside the image, kept");
            } else {
                PortReason why;
                const std::optional<std::size_t> inImage = newPlaceOf(*inFrom, false, why);
                if (!inImage) {
                    why.text = op.mnemonic[0] == 'J' ? "jumps to" : "calls";
                    why.value = target;
                    why.address = offset32(*inFrom);
                    note(ins.at, why);
                    break;
                }
                const std::uint32_t moved = imageBase + offset32(*inImage);
                const std::uint32_t newInstruction =
                    imageBase + offset32(static_cast<std::size_t>(static_cast<std::int64_t>(ins.at) + delta));
                if (!far && (moved >> 16) != (newInstruction >> 16)) {
                    PortReason reason = reasonOf(PortReasonKind::TargetOtherSegment, label, moved);
                    reason.text = op.mnemonic;
                    note(ins.at, reason);
                    break;
                }
                if (far)
                    placedAll = putField(ins.at + 1, static_cast<std::uint8_t>(moved >> 16));
                placedAll = putField(ins.at + 2, static_cast<std::uint8_t>(moved)) && placedAll;
                placedAll = putField(ins.at + 3, static_cast<std::uint8_t>(moved >> 8)) && placedAll;
                if (placedAll)
                    result.relocations.emplace_back(
                        ins.at, was + " → " +
                                    (far ? c166::segmentText(moved >> 16) + "," + c166::wordText(moved)
                                         : c166::wordText(moved)));
            }
            if (!placedAll) {
                PortReason reason = reasonOf(PortReasonKind::NeedsBytesOutside, label);
                reason.text = op.mnemonic;
                note(ins.at, reason);
            }
            break;
        }
        case Operand::Relative8:
        case Operand::RelativeBit: {
            if (!complete) {
                PortReason reason = reasonOf(PortReasonKind::RunsPastRecord, label);
                reason.text = op.mnemonic;
                note(ins.at, reason);
                break;
            }
            const std::int64_t target = c166::relativeTarget(b, static_cast<std::int64_t>(ins.at));
            if (target >= static_cast<std::int64_t>(block.begin) && target < static_cast<std::int64_t>(block.end))
                break;
            const std::uint32_t shown = target >= 0 ? static_cast<std::uint32_t>(target) : 0;
            PortReason reason =
                reasonOf(m_haveFrom ? PortReasonKind::RelativeDoesNotMove : PortReasonKind::RelativeWithoutFrom, shown);
            reason.text = op.mnemonic;
            if (!m_haveFrom) {
                note(ins.at, reason);
                break;
            }
            PortReason why;
            std::optional<std::size_t> inImage;
            if (target >= 0 && static_cast<std::size_t>(target) < fromSize())
                inImage = newPlaceOf(static_cast<std::size_t>(target), true, why);
            if (!inImage || static_cast<std::int64_t>(*inImage) - target != delta)
                note(ins.at, reason);
            break;
        }
        case Operand::Immediate16: {
            if (!complete || (b[1] != c166::kRegisterR12 && b[1] != c166::kRegisterR13))
                break;
            // A far pointer: MOV R12, #offset and MOV R13, #segment side by side.
            std::optional<std::uint32_t> pointerOffset, pointerSegment;
            for (std::size_t m = n >= 2 ? n - 2 : 0; m < std::min(code.size(), n + 3); ++m) {
                const std::size_t at = code[m].at;
                if (byteAt(at) != 0xE6)
                    continue;
                const std::uint32_t value = std::uint32_t{byteAt(at + 2)} | std::uint32_t{byteAt(at + 3)} << 8;
                if (byteAt(at + 1) == c166::kRegisterR12)
                    pointerOffset = value;
                if (byteAt(at + 1) == c166::kRegisterR13)
                    pointerSegment = value;
            }
            const std::size_t space = m_haveFrom ? fromSize() : m_imageSize;
            if (pointerSegment && *pointerSegment <= 0xFF &&
                c166::offsetOfAddress(*pointerSegment << 16 | 0xFFFF, space)) {
                if (!m_haveFrom || !pointerOffset)
                    note(ins.at, reasonOf(PortReasonKind::FarPointer, 0, *pointerSegment));
                else if (!dataKept(*pointerSegment << 16 | *pointerOffset))
                    note(ins.at, reasonOf(PortReasonKind::DataMoved, 0, *pointerSegment << 16 | *pointerOffset));
                break;
            }
            if (!m_haveFrom || block.cave)
                break; // new code, or OLD found as it stands: NEW's constant as it is
            // A constant: written only where IMAGE holds FROM's constant, every byte of it NEW's.
            const std::size_t field = ins.at + 2;
            const std::int64_t inImage = static_cast<std::int64_t>(field) + delta;
            const std::uint32_t fromValue = std::uint32_t{m_from[field]} | std::uint32_t{m_from[field + 1]} << 8;
            std::uint32_t imageValue = 0x10000;
            if (inImage >= 0 && static_cast<std::size_t>(inImage) + 2 <= m_imageSize)
                imageValue = std::uint32_t{m_image[static_cast<std::size_t>(inImage)]} |
                             std::uint32_t{m_image[static_cast<std::size_t>(inImage) + 1]} << 8;
            if (imageValue != fromValue) {
                PortReason reason = reasonOf(PortReasonKind::ConstantDiffers, label, fromValue);
                reason.count = imageValue;
                reason.text = b[1] == c166::kRegisterR12 ? "R12" : "R13";
                note(ins.at, reason);
                break;
            }
            putField(field, b[2]);
            putField(field + 1, b[3]);
            break;
        }
        default:
            break;
        }
    }
    return result;
}

void Porter::relocateAndCheckResult()
{
    const auto& records = m_patch.records();
    std::vector<std::vector<std::uint8_t>> newBytes(records.size());
    // The record a FROM offset of a block belongs to.
    const auto recordAt = [&](const Block& block, std::size_t at) {
        for (std::size_t i : block.records) {
            if (at >= record(i).address && at < std::size_t{record(i).address} + record(i).span())
                return i;
        }
        return at < block.begin ? block.records.front() : block.records.back();
    };
    for (Block& block : m_blocks) {
        const bool newCode = std::any_of(block.records.begin(), block.records.end(), [&](std::size_t i) {
            return record(i).hasOld() && allFf(m_patch.oldBytes(record(i)));
        });
        if (!m_haveFrom && !block.placed && block.code && !newCode) {
            // Without FROM, what the block holds is the first reason: no place would make it portable.
            Block here = block;
            here.newBegin = block.begin;
            Relocated held = relocate(here, *block.code);
            if (!held.reasons.empty()) {
                for (std::size_t i : block.records)
                    m_report.records[i].reasons.clear();
                for (auto& [at, reason] : held.reasons)
                    refuse(recordAt(block, at), std::move(reason));
            }
            continue;
        }
        if (!block.placed || block.refused)
            continue;
        Relocated relocated;
        if (block.code) {
            relocated = relocate(block, *block.code);
        } else if (block.cave) {
            refuse(block.records.front(), reasonOf(PortReasonKind::CannotRead, offset32(block.begin)));
            continue;
        } else {
            // FROM cannot be read with certainty here: each way of reading it must give the same bytes, else
            // the block is refused. Left as data, its changed bytes are NEW's and the others IMAGE's.
            relocated = relocate(block, {});
            bool agree = true;
            const std::size_t word = block.begin & ~std::size_t{1};
            for (std::size_t start : {word >= 2 ? word - 2 : word, word}) {
                const Relocated reading =
                    relocate(block, c166::walkFrom(m_patched.data(), m_patched.size(), start, block.end));
                agree = agree && reading.reasons.empty() && reading.bytes == relocated.bytes;
            }
            if (!agree) {
                refuse(block.records.front(), reasonOf(PortReasonKind::CannotRead, offset32(block.begin)));
                continue;
            }
        }
        for (auto& [at, reason] : relocated.reasons)
            refuse(recordAt(block, at), std::move(reason));
        for (auto& [at, text] : relocated.relocations)
            m_report.records[recordAt(block, at)].relocations.push_back(std::move(text));
        for (std::size_t i : block.records) {
            const std::size_t from = record(i).address - block.begin;
            newBytes[i].assign(relocated.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               relocated.bytes.begin() + static_cast<std::ptrdiff_t>(from + record(i).newSize));
        }
    }
    // Blocks must not share bytes in IMAGE.
    std::vector<std::size_t> order;
    for (std::size_t blockIndex = 0; blockIndex < m_blocks.size(); ++blockIndex) {
        if (m_blocks[blockIndex].placed)
            order.push_back(blockIndex);
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return m_blocks[a].newBegin < m_blocks[b].newBegin; });
    for (std::size_t rank = 1; rank < order.size(); ++rank) {
        const Block& before = m_blocks[order[rank - 1]];
        const Block& block = m_blocks[order[rank]];
        if (before.newBegin + (before.end - before.begin) > block.newBegin)
            refuse(block.records.front(), reasonOf(PortReasonKind::PlaceOverlaps, offset32(before.begin)));
    }
    bool all = true;
    for (const RecordPort& port : m_report.records)
        all = all && port.ported();
    if (!all) {
        m_report.verdict = PortVerdict::NotPorted;
        return;
    }
    Patch ported;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RecordPort& port = m_report.records[i];
        const std::span<const std::uint8_t> old(m_image + port.newAddress, records[i].oldSize);
        ported.addRecord(port.newAddress, old, true, newBytes[i], records[i].pragmas, records[i].line);
    }
    const CheckReport check = checkPatch(ported, m_image, m_imageSize);
    if (check.verdict() == CheckVerdict::Applied) {
        m_report.verdict = PortVerdict::AppliedAlready;
        return;
    }
    if (check.verdict() != CheckVerdict::Applies) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (check.records[i].state == RecordState::Conflict)
                refuse(i, reasonOf(PortReasonKind::DoesNotApply));
        }
        m_report.verdict = PortVerdict::NotPorted;
        return;
    }
    m_report.ported = std::move(ported);
    m_report.verdict = PortVerdict::Ported;
}

PortReport Porter::run()
{
    m_report.withFrom = m_haveFrom;
    const auto& records = m_patch.records();
    m_report.records.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        m_report.records[i].oldAddress = records[i].address;
    if (m_imageSize > kLargestImage || fromSize() > kLargestImage) {
        m_report.verdict = PortVerdict::ImageTooLarge;
        m_report.fromTooLarge = fromSize() > kLargestImage;
        return std::move(m_report);
    }
    if (records.empty()) {
        m_report.verdict = PortVerdict::NotPorted;
        return std::move(m_report);
    }
    if (m_haveFrom) {
        if (!readFrom()) {
            m_report.verdict = PortVerdict::DoesNotFitFrom;
            return std::move(m_report);
        }
        if (m_sharedFrom) {
            m_reading = &m_prepared.fromReading();
        } else {
            m_ownReading.emplace(m_from.data(), m_from.size());
            m_reading = &*m_ownReading;
        }
    } else {
        // Without FROM the patch's own bytes are all that is known: each record's OLD, with its NEW over it.
        std::size_t end = 0;
        for (const PatchRecord& patchRecord : records)
            end = std::max<std::size_t>(end, std::size_t{patchRecord.address} + patchRecord.span());
        m_fromCopy.assign(std::min(end, kLargestImage), 0);
        for (const PatchRecord& patchRecord : records) {
            const auto oldBytes = m_patch.oldBytes(patchRecord);
            for (std::size_t k = 0; k < oldBytes.size() && patchRecord.address + k < m_fromCopy.size(); ++k)
                m_fromCopy[patchRecord.address + k] = oldBytes[k];
        }
        m_from = m_fromCopy;
        m_patched = m_fromCopy;
        for (const PatchRecord& patchRecord : records) {
            const auto newBytes = m_patch.newBytes(patchRecord);
            for (std::size_t k = 0; k < newBytes.size() && patchRecord.address + k < m_patched.size(); ++k)
                m_patched[patchRecord.address + k] = newBytes[k];
        }
    }
    formBlocks();
    if (!m_haveFrom) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (std::size_t{records[i].address} + records[i].span() > m_from.size())
                refuse(i, reasonOf(PortReasonKind::RunsPastImage));
            else if (m_forced == nullptr && records[i].hasOld() && allFf(m_patch.oldBytes(records[i])))
                refuse(i, reasonOf(PortReasonKind::NewCodeWithoutFrom));
        }
    }
    if (m_forced != nullptr) {
        for (Block& block : m_blocks) {
            const std::size_t first = block.records.front();
            block.placed = true;
            block.newBegin = (*m_forced)[first] - (record(first).address - block.begin);
            block.matchedAfter = kTargetBytes;
            for (std::size_t i : block.records) {
                m_report.records[i].placement = Placement::Moved;
                m_report.records[i].newAddress = (*m_forced)[i];
            }
        }
        readCode();
        if (!m_haveFrom) {
            for (Block& block : m_blocks)
                block.code = std::vector<Instruction>{}; // NEW as it stands: nothing to relocate without FROM
        }
        relocateAndCheckResult();
        if (m_report.verdict != PortVerdict::AppliedAlready)
            m_report.verdict = PortVerdict::NotPorted;
        return std::move(m_report);
    }
    if (!locateBlocks()) {
        m_report.verdict = PortVerdict::Cancelled;
        return std::move(m_report);
    }
    for (const Block& block : m_blocks) {
        if (block.placed)
            reserve(block.newBegin, block.end - block.begin);
    }
    readCode();
    placeCaves();
    relocateAndCheckResult();
    return std::move(m_report);
}

// Whether the patch turned round (NEW as OLD) may port from patched (FROM with the patch applied) to IMAGE: false
// when some record's NEW, outside a free area, stands nowhere in IMAGE with enough of patched's bytes around it to
// be found once. Any reading of patched takes as any byte at most the fields that vary between firmwares
// (c166::variesBetweenFirmwares) of the 4-byte instructions at even offsets; here each such byte is any byte, so a
// place this misses has no context of kMinimumContext bytes for the turned patch's port either, and that port
// cannot place the record.
bool turnedMayPort(const Patch& patch, const std::vector<std::uint8_t>& patched, const PortPair::Prepared& prepared)
{
    constexpr std::size_t kPlacesLooked = 4096; // a NEW found more often than this is left to the port itself
    const std::uint8_t* image = prepared.image;
    const std::size_t size = patched.size(), imageSize = prepared.imageSize;
    const auto anyByte = [&](std::size_t k) {
        for (std::size_t at = k >= 3 ? (k - 3 + 1) & ~std::size_t{1} : 0; at <= k && at + 4 <= size; at += 2) {
            if (c166::walkLength(patched[at]) != 4)
                continue;
            for (const c166::Field& field : c166::fields(&patched[at])) {
                if (k >= at + field.at && k < at + field.at + field.size &&
                    c166::variesBetweenFirmwares(&patched[at], field))
                    return true;
            }
        }
        return false;
    };
    const std::size_t wanted = std::min(kMinimumContext, size);
    for (const PatchRecord& patchRecord : patch.records()) {
        const std::size_t begin = patchRecord.address, end = begin + patchRecord.span();
        if (end > size)
            return true;
        if (allFf({patched.data() + begin, end - begin}))
            continue; // new code in a free area of the turned patch, perhaps: placed, not found
        std::size_t runBegin = begin, runLength = 0;
        for (std::size_t k = begin; k < end;) {
            if (anyByte(k)) {
                ++k;
                continue;
            }
            std::size_t j = k;
            while (j < end && !anyByte(j))
                ++j;
            if (j - k > runLength) {
                runBegin = k;
                runLength = j - k;
            }
            k = j;
        }
        if (runLength == 0)
            return true;
        // The bytes around the place that match, at most wanted: patched's byte k against IMAGE's at.
        const auto same = [&](std::size_t k, std::size_t at) {
            return at < imageSize && (patched[k] == image[at] || anyByte(k));
        };
        bool found = false;
        std::size_t looked = 0;
        prepared.imageIndex().forEach(&patched[runBegin], runLength, [&](std::size_t hit) {
            if (hit < runBegin - begin)
                return true;
            const std::size_t place = hit - (runBegin - begin);
            if ((place ^ begin) % 2 != 0)
                return true;
            if (++looked > kPlacesLooked) {
                found = true;
                return false;
            }
            for (std::size_t k = begin; k < end; ++k) {
                if (!same(k, place + (k - begin)))
                    return true;
            }
            std::size_t context = end - begin;
            for (std::size_t back = 1;
                 context < wanted && back <= begin && back <= place && same(begin - back, place - back); ++back)
                ++context;
            for (std::size_t ahead = 0;
                 context < wanted && end + ahead < size && same(end + ahead, place + (end - begin) + ahead); ++ahead)
                ++context;
            found = context >= wanted;
            return !found;
        });
        if (!found)
            return false;
    }
    return true;
}

// Whether IMAGE holds the patch already at the places it would be ported to: the patch turned round (NEW as
// OLD) ports from FROM with the patch applied, every context found once.
bool heldInImage(const Patch& patch, const PortPair::Prepared& prepared, const PortControl& control)
{
    const std::uint8_t* from = prepared.from;
    const std::size_t fromSize = prepared.fromSize;
    Patch reversed;
    for (const PatchRecord& patchRecord : patch.records()) {
        if (!patchRecord.hasOld() || patchRecord.oldSize != patchRecord.newSize)
            return false;
        reversed.addRecord(patchRecord.address, patch.newBytes(patchRecord), true, patch.oldBytes(patchRecord),
                           patchRecord.pragmas, patchRecord.line);
    }
    std::vector<std::uint8_t> patched;
    if (from != nullptr) {
        patched.assign(from, from + fromSize);
        if (checkPatch(patch, patched.data(), patched.size()).verdict() == CheckVerdict::Applies)
            applyPatch(patch, patched.data(), patched.size());
    }
    if (from != nullptr && !turnedMayPort(patch, patched, prepared))
        return false;
    PortControl quiet;
    quiet.cancel = control.cancel;
    const PortReport back =
        Porter(reversed, from != nullptr ? patched.data() : nullptr, patched.size(), prepared, quiet).run();
    if (back.verdict != PortVerdict::Ported)
        return false;
    // The places are proven; whether IMAGE holds there what the port would write is the patch's own port.
    std::vector<std::uint32_t> places;
    for (const RecordPort& recordPort : back.records)
        places.push_back(recordPort.newAddress);
    return Porter(patch, from, fromSize, prepared, quiet, &places).run().verdict == PortVerdict::AppliedAlready;
}

} // namespace

PortPair::PortPair(const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image, std::size_t imageSize)
    : m_prepared(std::make_unique<Prepared>(from, from != nullptr ? fromSize : 0, image, imageSize))
{
}

PortPair::~PortPair() = default;

PortReport PortPair::port(const Patch& patch, const PortControl& control) const
{
    const Prepared& prepared = *m_prepared;
    // The first port with FROM reads FROM while a helper makes IMAGE's index, which the port needs next (where no
    // thread can be started, the port makes it when it needs it). An image too large is refused before either.
    const bool both = prepared.from != nullptr && prepared.fromSize <= kLargestImage &&
                      prepared.imageSize <= kLargestImage && !patch.empty();
    HelperThread helper(both ? std::function<void()>([&] { prepared.imageIndex(); }) : std::function<void()>([] {}));
    PortReport report = Porter(patch, prepared.from, prepared.fromSize, prepared, control).run();
    if (report.verdict == PortVerdict::NotPorted && !patch.empty() && heldInImage(patch, prepared, control))
        report.verdict = PortVerdict::AppliedAlready;
    if (control.cancel != nullptr && control.cancel->load() && report.verdict != PortVerdict::Ported) {
        report.verdict = PortVerdict::Cancelled;
        report.ported = Patch();
    }
    return report;
}

PortReport portPatch(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image,
                     std::size_t imageSize, const PortControl& control)
{
    return PortPair(from, fromSize, image, imageSize).port(patch, control);
}

std::string portReasonText(const PortReason& reason)
{
    const auto places = [&] {
        std::string text = "found in " + std::to_string(reason.count) + " places:";
        for (std::uint32_t place : reason.places) {
            text += ' ';
            appendAddress(text, place);
        }
        if (reason.count > reason.places.size())
            text += " …";
        return text;
    };
    const auto target = [&] {
        return reason.text + " " + c166::cpuAddressText(reason.value) + " (offset " + formatAddress(reason.address) +
               "): ";
    };
    switch (reason.kind) {
    case PortReasonKind::NoOld:
        return "it has no OLD bytes to find";
    case PortReasonKind::NotFound:
        return "not found";
    case PortReasonKind::FoundInPlaces:
        return places();
    case PortReasonKind::ContextCut:
        return "found once, but only " + std::to_string(reason.value) + " bytes of its context match there";
    case PortReasonKind::OldTooShort:
        return "its OLD is found once elsewhere, but " + std::to_string(reason.value) +
               " bytes are too few to be sure without --from FROM";
    case PortReasonKind::RunsPastImage:
        return "its place in IMAGE runs past the image's end";
    case PortReasonKind::Overlaps:
        return "it overlaps the record at " + formatAddress(reason.address) + " (line " + std::to_string(reason.line) +
               ") from " + formatAddress(reason.value) + " on: records that share bytes cannot be ported";
    case PortReasonKind::PlaceOverlaps:
        return "its place in IMAGE overlaps the record at " + formatAddress(reason.address) + "'s";
    case PortReasonKind::CannotRead:
        return "the code around " + formatAddress(reason.address) + " cannot be read with certainty: port it by hand";
    case PortReasonKind::NoFreeArea:
        return "no free area of " + std::to_string(reason.value) + " bytes in one segment in IMAGE";
    case PortReasonKind::NewCodeWithoutFrom:
        return "new code in a free area: it cannot be ported without --from FROM";
    case PortReasonKind::TargetWithoutFrom:
        return "holds " + reason.text + ", an absolute code target: it cannot be ported without --from FROM";
    case PortReasonKind::TargetNotPlaced:
        return target() + "the record at " + formatAddress(static_cast<std::uint32_t>(reason.count)) + " is not placed";
    case PortReasonKind::TargetNotFound:
        return target() + "that code is not found in IMAGE";
    case PortReasonKind::TargetInPlaces:
        return target() + "that code is " + places();
    case PortReasonKind::TargetUnknown:
        return target() + "no code of FROM is known to start there: port it by hand";
    case PortReasonKind::TargetOtherSegment:
        return reason.text + " at " + formatAddress(reason.address) + ": its target " +
               c166::cpuAddressText(reason.value) + " lies in another segment in IMAGE: port it by hand";
    case PortReasonKind::NeedsBytesOutside:
        return reason.text + " at " + formatAddress(reason.address) +
               " needs bytes outside the record changed: port it by hand";
    case PortReasonKind::RunsPastRecord:
        return reason.text + " at " + formatAddress(reason.address) + " runs past the record: port it by hand";
    case PortReasonKind::RelativeWithoutFrom:
        return reason.text + " to " + formatAddress(reason.address) +
               " leaves the record: it cannot be checked without --from FROM";
    case PortReasonKind::RelativeDoesNotMove:
        return reason.text + " to " + formatAddress(reason.address) +
               ": its target does not move with it: port it by hand";
    case PortReasonKind::DataWithoutFrom:
        return reason.text + " at " + formatAddress(reason.address) +
               " names data in the image: it cannot be checked without --from FROM";
    case PortReasonKind::DataMoved:
        return "a data address " + c166::dataAddressText(reason.value) + " that moved: port it by hand";
    case PortReasonKind::DataThroughPointer:
        return "a data area " + c166::dataAddressText(reason.value) + " used through a pointer: port it by hand";
    case PortReasonKind::FarPointer:
        return "a far pointer into segment " + c166::segmentText(reason.value) + ": port it by hand";
    case PortReasonKind::ConstantDiffers:
        return "MOV " + reason.text + " at " + formatAddress(reason.address) + ": its constant " +
               c166::wordText(reason.value) + " is " + c166::wordText(static_cast<std::uint32_t>(reason.count)) +
               " in IMAGE: a constant that differs between the firmwares cannot be ported";
    case PortReasonKind::DoesNotApply:
        return "its ported bytes do not apply to IMAGE";
    }
    return "";
}

namespace {

bool notPorted(const RecordPort& port) { return !port.reasons.empty() || port.placement == Placement::NotPlaced; }

// "ADDRESS (line N): not ported: REASON; REASON".
std::string notPortedLine(const PatchRecord& patchRecord, const RecordPort& port)
{
    std::string text;
    appendAddress(text, patchRecord.address);
    text += " (line " + std::to_string(patchRecord.line) + "): not ported";
    for (std::size_t k = 0; k < port.reasons.size(); ++k)
        text += (k == 0 ? ": " : "; ") + portReasonText(port.reasons[k]);
    if (port.reasons.empty())
        text += ": another record of its block is not ported";
    return text;
}

} // namespace

std::string firstNotPortedLine(const Patch& patch, const PortReport& report)
{
    for (std::size_t i = 0; i < report.records.size() && i < patch.size(); ++i)
        if (notPorted(report.records[i]))
            return notPortedLine(patch.records()[i], report.records[i]);
    return {};
}

std::string portReportText(const Patch& patch, const PortReport& report)
{
    std::string text;
    if (report.verdict == PortVerdict::AppliedAlready)
        return "the patch is applied in IMAGE already\n";
    if (report.verdict == PortVerdict::DoesNotFitFrom)
        return "the patch does not fit FROM: " + report.fromConflict + "\n";
    if (report.verdict == PortVerdict::ImageTooLarge)
        return std::string(report.fromTooLarge ? "FROM" : "IMAGE") +
               " is larger than 16 MiB and has no place in the C166 address space\n";
    if (report.verdict == PortVerdict::Cancelled)
        return "the port was cancelled\n";
    if (patch.empty())
        return "the patch has no records: nothing to port\n";
    std::size_t refused = 0;
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const PatchRecord& patchRecord = patch.records()[i];
        const RecordPort& port = report.records[i];
        if (notPorted(port)) {
            ++refused;
            text += notPortedLine(patchRecord, port) + '\n';
            continue;
        }
        appendAddress(text, patchRecord.address);
        text += " → ";
        appendAddress(text, port.newAddress);
        switch (port.placement) {
        case Placement::InPlace:
            text += ": in place";
            break;
        case Placement::Moved:
            text += ": moved by " + signedHex(std::int64_t{port.newAddress} - patchRecord.address) + " (context of " +
                    std::to_string(port.context) + " bytes)";
            break;
        case Placement::FreeArea:
            text += ": free area at " + formatAddress(port.freeArea);
            break;
        case Placement::NotPlaced:
            break;
        }
        text += '\n';
        for (const std::string& relocation : port.relocations)
            text += "    " + relocation + "\n";
    }
    if (report.verdict == PortVerdict::Ported)
        text += std::to_string(report.records.size()) + " records ported\n";
    else
        text += "not ported: " + std::to_string(refused) + " of " + std::to_string(report.records.size()) +
                " records cannot be ported\n";
    return text;
}

std::string portCreditLine(std::string_view fromName, std::string_view fromFirmware, std::string_view imageName,
                           std::string_view imageFirmware)
{
    std::string line = ";(p) ported by dravik-patch";
    if (!fromName.empty()) {
        line += " from ";
        appendCommentSafeText(line, fromName);
        line += " (";
        appendCommentSafeText(line, fromFirmware);
        line += ")";
    }
    line += " to ";
    appendCommentSafeText(line, imageName);
    line += " (";
    appendCommentSafeText(line, imageFirmware);
    line += ")";
    return line;
}

std::string portedPatchText(std::string_view patchText, const ParseResult& parsed, const PortReport& report,
                            std::string_view creditLine, const std::optional<Firmware>& madeFor)
{
    // The header as the parser found it, its lines as they stand (a UTF-8 mark with the first), but for pragmas and
    // offsets, which the records below carry in their own form; the firmware line of the header so written names
    // IMAGE's firmware where it named the patch's.
    std::string text;
    std::string_view header = patchText.substr(0, std::min(parsed.headerEnd, patchText.size()));
    auto directive = parsed.headerDirectiveLines.begin();
    for (std::uint32_t line = 1; !header.empty(); ++line) {
        const std::string_view content = takeLine(header);
        while (directive != parsed.headerDirectiveLines.end() && *directive < line)
            ++directive;
        if (directive != parsed.headerDirectiveLines.end() && *directive == line)
            continue;
        text.append(content);
        text += "\r\n";
    }
    if (madeFor)
        if (const std::optional<FirmwareLine> firmwareLine = findFirmwareLine(text))
            text.replace(firmwareLine->begin, firmwareLine->end - firmwareLine->begin, ";" + firmwareTag(*madeFor));
    text.append(creditLine);
    text += "\r\n";
    Pragmas state;
    for (std::size_t i = 0; i < report.ported.size(); ++i) {
        const PatchRecord& patchRecord = report.ported.records()[i];
        appendPragmaLines(text, state, patchRecord.pragmas);
        state = patchRecord.pragmas;
        appendPlainRecord(text, patchRecord.address, report.ported.oldBytes(patchRecord),
                          report.ported.newBytes(patchRecord));
    }
    appendPragmaLines(text, state, Pragmas{});
    return text;
}

} // namespace dravik::vkp
