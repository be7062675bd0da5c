#include "PatchPort.h"

#include "C166Instructions.h"
#include "HexText.h"
#include "VkpApply.h"
#include "VkpCheck.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace dravik::vkp {

namespace {

using c166::Operand;

constexpr std::size_t kMaximumCandidates = 1 << 16; // a scan that finds more grows its pattern and scans again
constexpr std::size_t kDecodeLead = 32;             // bytes walked before a record to meet its instructions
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

// Where the same code stands in IMAGE, or why it cannot be said.
struct Located {
    enum class Outcome { InPlace, Moved, NotFound, Ambiguous, TooShort } outcome = Outcome::NotFound;
    std::size_t offset = 0;          // InPlace, Moved: in IMAGE
    std::size_t context = 0;         // Moved
    std::vector<std::size_t> places; // Ambiguous: the first few
    std::size_t placeCount = 0;

    bool found() const { return outcome == Outcome::InPlace || outcome == Outcome::Moved; }
};

std::string placesText(const Located& located)
{
    std::string text = "found in " + std::to_string(located.placeCount) + " places:";
    for (std::size_t place : located.places) {
        text += ' ';
        appendAddress(text, static_cast<std::uint32_t>(place));
    }
    if (located.placeCount > located.places.size())
        text += " …";
    return text;
}

// An instruction as the walk meets it: where it starts in the walked bytes and how long it is.
struct Instruction {
    std::size_t at;
    std::size_t length;
    const c166::Opcode* opcode;
};

// Walks bytes [0, size) from 0, one instruction after the other.
std::vector<Instruction> walk(const std::uint8_t* bytes, std::size_t size)
{
    std::vector<Instruction> instructions;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = c166::walkLength(bytes[at]);
        instructions.push_back({at, length, &c166::opcode(bytes[at])});
        at += length;
    }
    return instructions;
}

// The bytes of an instruction that hold an address: the ones that differ from one firmware to the next.
void markAddressFields(const std::uint8_t* instruction, std::size_t length, std::uint8_t* mask)
{
    if (length < 4)
        return;
    switch (c166::opcode(instruction[0]).operand) {
    case Operand::FarTarget:
        mask[1] = mask[2] = mask[3] = 1;
        break;
    case Operand::SegmentTarget:
    case Operand::Extend:
        mask[2] = mask[3] = 1;
        break;
    case Operand::Immediate16:
        if (instruction[1] == c166::kRegisterR12 || instruction[1] == c166::kRegisterR13)
            mask[2] = mask[3] = 1;
        break;
    default:
        break;
    }
}

class Porter {
public:
    Porter(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image,
           std::size_t imageSize, const PortControl& control)
        : m_patch(patch), m_haveFrom(from != nullptr), m_image(image), m_imageSize(imageSize), m_control(control)
    {
        if (m_haveFrom) {
            m_from.assign(from, from + fromSize);
            m_fromMask.assign(fromSize, 0);
        }
    }

    PortReport run();

private:
    const Patch& m_patch;
    bool m_haveFrom;
    const std::uint8_t* m_image;
    std::size_t m_imageSize;
    const PortControl& m_control;
    std::vector<std::uint8_t> m_from;     // FROM as the patch finds it: records found applied put back
    std::vector<std::uint8_t> m_fromMask; // 1 where FROM's byte is part of an address field
    std::vector<std::uint8_t> m_reserved; // 1 where IMAGE's bytes are taken by a placed record
    PortReport m_report;

    std::size_t fromSize() const { return m_from.size(); }
    bool cancelled() const { return m_control.cancel != nullptr && m_control.cancel->load(); }
    const PatchRecord& record(std::size_t i) const { return m_patch.records()[i]; }

    bool readFrom();
    void maskFrom();
    Located locate(std::size_t position, std::size_t length) const;
    Located locateOld(std::span<const std::uint8_t> oldBytes, std::size_t position) const;
    std::vector<std::size_t> scan(std::size_t begin, std::size_t end, std::size_t position) const;
    bool matchesAt(std::size_t fromBegin, std::size_t fromEnd, std::size_t imageBegin) const;
    void placeRecord(std::size_t i);
    void placeCaves(const std::vector<std::size_t>& caves);
    std::optional<std::size_t> freePlace(std::size_t desired, std::size_t size) const;
    void reserve(std::size_t begin, std::size_t size);
    std::vector<std::uint8_t> relocate(std::size_t i);
    std::optional<std::size_t> newPlaceOf(std::size_t fromOffset, std::string& reason) const;
    void checkDataAddress(std::uint32_t address, RecordPort& port) const;
    void finish();
};

// FROM's bytes before the patch: a record found applied has its OLD put back, bottom to top.
bool Porter::readFrom()
{
    const CheckReport check = checkPatch(m_patch, m_from.data(), m_from.size());
    const Verdict verdict = check.verdict();
    if (verdict == Verdict::Conflict || verdict == Verdict::PartlyApplied) {
        for (std::size_t i = 0; i < check.records.size(); ++i) {
            if (check.records[i].state == RecordState::Conflict) {
                appendRecordCheck(m_report.fromConflict, record(i), check.records[i]);
                return false;
            }
        }
        m_report.fromConflict = "some records are applied in FROM and some are not";
        return false;
    }
    if (verdict == Verdict::Applied) {
        for (std::size_t i = m_patch.size(); i-- > 0;) {
            const PatchRecord& r = record(i);
            if (!r.hasOld())
                continue;
            const auto oldBytes = m_patch.oldBytes(r);
            std::copy(oldBytes.begin(), oldBytes.end(), m_from.begin() + static_cast<std::ptrdiff_t>(r.address));
        }
    }
    return true;
}

// One walk over FROM from its start: instructions are word aligned, and the walk falls into step with the code
// after a few instructions of data.
void Porter::maskFrom()
{
    const std::size_t size = fromSize();
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = c166::walkLength(m_from[at]);
        if (at + length <= size)
            markAddressFields(&m_from[at], length, &m_fromMask[at]);
        at += length;
    }
}

bool Porter::matchesAt(std::size_t fromBegin, std::size_t fromEnd, std::size_t imageBegin) const
{
    if (imageBegin + (fromEnd - fromBegin) > m_imageSize)
        return false;
    for (std::size_t i = fromBegin; i < fromEnd; ++i) {
        if (m_fromMask[i] == 0 && m_from[i] != m_image[imageBegin + (i - fromBegin)])
            return false;
    }
    return true;
}

// The IMAGE offsets, an even distance from position, where FROM's [begin, end) stands with its address fields
// as any byte; each given as the offset that corresponds to FROM's position. At most kMaximumCandidates + 1.
std::vector<std::size_t> Porter::scan(std::size_t begin, std::size_t end, std::size_t position) const
{
    // The anchor: the longest run of bytes that must match.
    std::size_t anchorBegin = begin, anchorLength = 0;
    for (std::size_t i = begin; i < end;) {
        if (m_fromMask[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && m_fromMask[j] == 0)
            ++j;
        if (j - i > anchorLength) {
            anchorBegin = i;
            anchorLength = j - i;
        }
        i = j;
    }
    std::vector<std::size_t> found;
    if (anchorLength == 0)
        return found;
    const std::uint8_t* anchor = &m_from[anchorBegin];
    const std::boyer_moore_horspool_searcher searcher(anchor, anchor + anchorLength);
    const std::uint8_t* imageEnd = m_image + m_imageSize;
    for (const std::uint8_t* at = m_image;;) {
        const std::uint8_t* hit = std::search(at, imageEnd, searcher);
        if (hit == imageEnd)
            break;
        at = hit + 1;
        const std::size_t hitOffset = static_cast<std::size_t>(hit - m_image);
        if (hitOffset < anchorBegin - begin)
            continue;
        const std::size_t windowBegin = hitOffset - (anchorBegin - begin);
        const std::size_t candidate = windowBegin + (position - begin);
        if ((candidate ^ position) % 2 != 0 || !matchesAt(begin, end, windowBegin))
            continue;
        found.push_back(candidate);
        if (found.size() > kMaximumCandidates)
            break;
    }
    return found;
}

Located Porter::locate(std::size_t position, std::size_t length) const
{
    Located located;
    const std::size_t size = fromSize();
    const std::size_t end = std::min(size, position + length);
    // In place: the same bytes at the same address and around it.
    {
        const std::size_t before = std::min(position, kInPlaceBytes);
        const std::size_t after = std::min(size - end, kInPlaceBytes);
        if (end + after <= m_imageSize && matchesAt(position - before, end + after, position - before)) {
            located.outcome = Located::Outcome::InPlace;
            located.offset = position;
            return located;
        }
    }
    std::size_t before = 0, after = 0;
    // A record that covers only an address field: its neighbours must say something first.
    const auto fixedBytes = [&] {
        return std::count(m_fromMask.begin() + static_cast<std::ptrdiff_t>(position - before),
                          m_fromMask.begin() + static_cast<std::ptrdiff_t>(end + after), std::uint8_t{0});
    };
    while (fixedBytes() < 2 && (before < position || end + after < size)) {
        before = std::min(position, before + 2);
        after = std::min(size - end, after + 2);
    }
    std::vector<std::size_t> candidates = scan(position - before, end + after, position);
    // Too common to keep every place: a longer pattern, scanned again.
    while (candidates.size() > kMaximumCandidates && end - position + before + after < kMaximumContext) {
        after = std::min(size - end, after + 8);
        before = std::min(position, before + 8);
        candidates = scan(position - before, end + after, position);
    }
    bool beforeOpen = true, afterOpen = true;
    bool grewAfter = false;
    const auto contextSize = [&] { return before + (end - position) + after; };
    while (!candidates.empty() && (candidates.size() > 1 || contextSize() < kMinimumContext) &&
           contextSize() < kMaximumContext && (beforeOpen || afterOpen)) {
        // Alternately after and before; a side that runs out of bytes or of candidates stays where it is.
        const bool growAfter = afterOpen && (!beforeOpen || !grewAfter);
        grewAfter = growAfter;
        std::vector<std::size_t> kept;
        if (growAfter) {
            const std::size_t grown = std::min(size - end, after + 2);
            if (grown == after) {
                afterOpen = false;
                continue;
            }
            for (std::size_t c : candidates) {
                const std::size_t at = c + (end - position) + after;
                if (matchesAt(end + after, end + grown, at))
                    kept.push_back(c);
            }
            if (kept.empty()) {
                afterOpen = false;
                continue;
            }
            after = grown;
        } else {
            const std::size_t grown = std::min(position, before + 2);
            if (grown == before) {
                beforeOpen = false;
                continue;
            }
            for (std::size_t c : candidates) {
                if (c >= grown && matchesAt(position - grown, position - before, c - grown))
                    kept.push_back(c);
            }
            if (kept.empty()) {
                beforeOpen = false;
                continue;
            }
            before = grown;
        }
        candidates = std::move(kept);
    }
    if (candidates.size() == 1 && contextSize() >= std::min(kMinimumContext, size)) {
        located.outcome = Located::Outcome::Moved;
        located.offset = candidates.front();
        located.context = contextSize();
        if (located.offset == position)
            located.outcome = Located::Outcome::InPlace;
    } else if (candidates.size() > 1) {
        located.outcome = Located::Outcome::Ambiguous;
        located.placeCount = candidates.size();
        candidates.resize(std::min(candidates.size(), kPlacesShown));
        located.places = std::move(candidates);
    }
    return located;
}

// Without FROM: OLD's own bytes, at the record's address first.
Located Porter::locateOld(std::span<const std::uint8_t> oldBytes, std::size_t position) const
{
    Located located;
    if (position + oldBytes.size() <= m_imageSize && std::equal(oldBytes.begin(), oldBytes.end(), m_image + position)) {
        located.outcome = Located::Outcome::InPlace;
        located.offset = position;
        return located;
    }
    std::vector<std::size_t> places;
    const std::boyer_moore_horspool_searcher searcher(oldBytes.begin(), oldBytes.end());
    const std::uint8_t* imageEnd = m_image + m_imageSize;
    std::size_t count = 0;
    for (const std::uint8_t* at = m_image;;) {
        const std::uint8_t* hit = std::search(at, imageEnd, searcher);
        if (hit == imageEnd)
            break;
        at = hit + 1;
        const std::size_t offset = static_cast<std::size_t>(hit - m_image);
        if ((offset ^ position) % 2 != 0)
            continue;
        if (++count <= kPlacesShown)
            places.push_back(offset);
    }
    if (count == 1 && oldBytes.size() < kMinimumOldWithoutFrom) {
        located.outcome = Located::Outcome::TooShort;
    } else if (count == 1) {
        located.outcome = Located::Outcome::Moved;
        located.offset = places.front();
        located.context = oldBytes.size();
    } else if (count > 1) {
        located.outcome = Located::Outcome::Ambiguous;
        located.placeCount = count;
        located.places = std::move(places);
    }
    return located;
}

void Porter::reserve(std::size_t begin, std::size_t size)
{
    const std::size_t end = std::min(m_imageSize, begin + size);
    for (std::size_t i = begin; i < end; ++i)
        m_reserved[i] = 1;
}

void Porter::placeRecord(std::size_t i)
{
    const PatchRecord& r = record(i);
    RecordPort& port = m_report.records[i];
    const Located located = m_haveFrom ? locate(r.address, r.span()) : locateOld(m_patch.oldBytes(r), r.address);
    switch (located.outcome) {
    case Located::Outcome::InPlace:
    case Located::Outcome::Moved:
        port.placement = located.outcome == Located::Outcome::InPlace ? Placement::InPlace : Placement::Moved;
        port.newAddress = static_cast<std::uint32_t>(located.offset);
        port.context = located.context;
        if (located.offset + r.span() > m_imageSize)
            port.reasons.push_back("its place in IMAGE runs past the image's end");
        break;
    case Located::Outcome::NotFound:
        port.reasons.push_back("not found");
        break;
    case Located::Outcome::Ambiguous:
        port.reasons.push_back(placesText(located));
        break;
    case Located::Outcome::TooShort:
        port.reasons.push_back("its OLD is found once elsewhere, but " + std::to_string(r.oldSize) +
                               " bytes are too few to be sure without --from FROM");
        break;
    }
}

// A place for size bytes in IMAGE: FF and not reserved, even, inside one segment; desired itself when it is
// free, else the nearest, kFreeMargin bytes into its run.
std::optional<std::size_t> Porter::freePlace(std::size_t desired, std::size_t size) const
{
    const std::uint32_t base = c166::imageBase(m_imageSize);
    const auto inOneSegment = [&](std::size_t at) {
        return (base + at) / c166::kSegmentSize == (base + at + size - 1) / c166::kSegmentSize;
    };
    const auto isFree = [&](std::size_t at) { return m_image[at] == 0xFF && m_reserved[at] == 0; };
    if (desired % 2 == 0 && desired + size <= m_imageSize && inOneSegment(desired)) {
        bool free = true;
        for (std::size_t k = desired; k < desired + size && free; ++k)
            free = isFree(k);
        if (free)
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
    for (std::size_t k = 0; k < m_imageSize;) {
        if (!isFree(k)) {
            ++k;
            continue;
        }
        std::size_t runEnd = k;
        while (runEnd < m_imageSize && isFree(runEnd))
            ++runEnd;
        const std::size_t first = (k + kFreeMargin + 1) & ~std::size_t{1};
        if (first + size <= runEnd) {
            const std::size_t last = (runEnd - size) & ~std::size_t{1};
            const std::size_t clamped = std::clamp(desired & ~std::size_t{1}, first, last);
            consider(clamped, first, runEnd);
            // A block that would cross a segment's end: the segment's start after it, or its end before it.
            const std::size_t segmentEnd = ((base + clamped) / c166::kSegmentSize + 1) * c166::kSegmentSize - base;
            consider(segmentEnd, first, runEnd);
            if (segmentEnd >= size)
                consider((segmentEnd - size) & ~std::size_t{1}, first, runEnd);
        }
        k = runEnd;
    }
    return best;
}

// Groups the FF records that lie close together (address order) and places each group as one block.
void Porter::placeCaves(const std::vector<std::size_t>& caves)
{
    std::vector<std::size_t> order = caves;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return record(a).address < record(b).address; });
    for (std::size_t g = 0; g < order.size();) {
        const std::size_t groupBegin = record(order[g]).address;
        std::size_t groupEnd = groupBegin + record(order[g]).span();
        std::size_t h = g + 1;
        while (h < order.size() && record(order[h]).address <= groupEnd + kCaveGap) {
            const std::size_t next = record(order[h]).address;
            bool gapFree = true;
            for (std::size_t k = groupEnd; k < next; ++k)
                gapFree = gapFree && m_from[k] == 0xFF;
            if (!gapFree)
                break;
            groupEnd = std::max(groupEnd, next + record(order[h]).span());
            ++h;
        }
        const std::optional<std::size_t> place = freePlace(groupBegin, groupEnd - groupBegin);
        for (std::size_t k = g; k < h; ++k) {
            RecordPort& port = m_report.records[order[k]];
            if (!place) {
                port.reasons.push_back("no free area of " + std::to_string(groupEnd - groupBegin) +
                                       " bytes in one segment in IMAGE");
                continue;
            }
            port.placement = Placement::FreeArea;
            port.freeArea = static_cast<std::uint32_t>(*place);
            port.newAddress = static_cast<std::uint32_t>(*place + (record(order[k]).address - groupBegin));
        }
        if (place)
            reserve(*place, groupEnd - groupBegin);
        g = h;
    }
}

// Where FROM's offset lies in IMAGE: inside a record of the patch, with that record; elsewhere, where the same
// code stands.
std::optional<std::size_t> Porter::newPlaceOf(std::size_t fromOffset, std::string& reason) const
{
    for (std::size_t j = 0; j < m_patch.size(); ++j) {
        const PatchRecord& r = record(j);
        if (fromOffset >= r.address && fromOffset < std::size_t{r.address} + r.span()) {
            const RecordPort& port = m_report.records[j];
            if (port.placement == Placement::NotPlaced) {
                reason = "the record at " + formatAddress(r.address) + " is not placed";
                return std::nullopt;
            }
            return port.newAddress + (fromOffset - r.address);
        }
    }
    const Located located = locate(fromOffset, kTargetBytes);
    if (located.found())
        return located.offset;
    reason = located.outcome == Located::Outcome::Ambiguous ? "that code is " + placesText(located)
                                                            : "that code is not found in IMAGE";
    return std::nullopt;
}

// A data address the new bytes use: kept when IMAGE holds what FROM holds there, refused otherwise.
void Porter::checkDataAddress(std::uint32_t address, RecordPort& port) const
{
    const std::optional<std::size_t> inFrom = c166::offsetOfAddress(address, fromSize());
    if (!inFrom)
        return; // RAM or the processor's own: the same in both
    const std::optional<std::size_t> inImage = c166::offsetOfAddress(address, m_imageSize);
    const std::size_t count = std::min(kDataCompareBytes, fromSize() - *inFrom);
    if (inImage && *inImage + count <= m_imageSize &&
        std::equal(m_from.begin() + static_cast<std::ptrdiff_t>(*inFrom),
                   m_from.begin() + static_cast<std::ptrdiff_t>(*inFrom + count), m_image + *inImage))
        return;
    port.reasons.push_back("a data address " + c166::dataAddressText(address) + " that moved: port it by hand");
}

// The record's NEW for IMAGE, its reasons noted when it cannot be made.
std::vector<std::uint8_t> Porter::relocate(std::size_t i)
{
    const PatchRecord& r = record(i);
    RecordPort& port = m_report.records[i];
    const bool placed = port.placement != Placement::NotPlaced;
    const auto oldBytes = m_patch.oldBytes(r);
    const auto newBytes = m_patch.newBytes(r);
    std::vector<std::uint8_t> result(newBytes.begin(), newBytes.end());
    std::vector<std::uint8_t> changed(newBytes.size(), 0);
    for (std::size_t k = 0; k < newBytes.size(); ++k) {
        changed[k] = k >= oldBytes.size() || newBytes[k] != oldBytes[k];
        if (!changed[k] && placed)
            result[k] = m_image[port.newAddress + k];
    }

    // The record's bytes as the patch leaves them, with FROM's code before it to walk into step and after it
    // to finish an instruction it begins. Without FROM, its own bytes alone.
    const bool cave = port.placement == Placement::FreeArea;
    const std::size_t lead = m_haveFrom && !cave ? std::min<std::size_t>(r.address, kDecodeLead) & ~std::size_t{1} : 0;
    std::vector<std::uint8_t> view;
    if (m_haveFrom) {
        const std::size_t end = std::min(fromSize(), std::size_t{r.address} + r.span() + 4);
        view.assign(m_from.begin() + static_cast<std::ptrdiff_t>(r.address - lead),
                    m_from.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        view.assign(oldBytes.begin(), oldBytes.end());
    }
    std::copy(newBytes.begin(), newBytes.end(), view.begin() + static_cast<std::ptrdiff_t>(lead));

    const std::uint32_t fromBase = c166::imageBase(m_haveFrom ? fromSize() : m_imageSize);
    const std::uint32_t imageBase = c166::imageBase(m_imageSize);
    const std::int64_t delta = std::int64_t{port.newAddress} - r.address;
    const std::vector<Instruction> instructions = walk(view.data(), view.size());

    // Index k of NEW's bytes for the view's byte at, or -1 outside NEW.
    const auto newIndex = [&](std::size_t at) -> std::ptrdiff_t {
        return at >= lead && at - lead < newBytes.size() ? static_cast<std::ptrdiff_t>(at - lead) : -1;
    };
    const auto isChanged = [&](std::size_t at) {
        const std::ptrdiff_t k = newIndex(at);
        return k >= 0 && changed[static_cast<std::size_t>(k)] != 0;
    };
    const auto label = [&](const Instruction& ins) {
        return std::string(ins.opcode->mnemonic) + " at " +
               formatAddress(static_cast<std::uint32_t>(r.address - lead + ins.at));
    };
    // Writes a byte of a relocated field: into NEW when the record covers it, else IMAGE must hold it already at
    // the new place, since the port cannot write outside the record.
    const auto putField = [&](std::size_t at, std::uint8_t byte) {
        const std::ptrdiff_t k = newIndex(at);
        if (k >= 0) {
            result[static_cast<std::size_t>(k)] = byte;
            return true;
        }
        const std::int64_t inImage =
            std::int64_t{port.newAddress} + static_cast<std::int64_t>(at) - static_cast<std::int64_t>(lead);
        return inImage >= 0 && static_cast<std::size_t>(inImage) < m_imageSize &&
               m_image[static_cast<std::size_t>(inImage)] == byte;
    };

    // The data area an EXTS/EXTP sets for the instructions after it, while it lasts.
    struct Extension {
        std::uint32_t area = 0;
        bool page = false;
        bool touched = false;
        std::size_t left = 0;
    } extension;
    std::optional<std::uint32_t> pointerOffset, pointerSegment;
    for (std::size_t n = 0; n < instructions.size(); ++n) {
        const Instruction& ins = instructions[n];
        const bool complete = ins.at + ins.length <= view.size();
        const std::uint8_t* b = &view[ins.at];
        bool touched = false;
        for (std::size_t k = ins.at; k < std::min(view.size(), ins.at + ins.length); ++k)
            touched = touched || isChanged(k);
        const bool extended = extension.left > 0;
        if (extended)
            --extension.left;
        if (ins.opcode->operand == Operand::Extend && complete) {
            extension.page = (b[1] >> 6 & 1) != 0; // EXTS 00, EXTP 01, EXTSR 10, EXTPR 11
            extension.area = extension.page ? (std::uint32_t{b[2]} | (std::uint32_t{b[3]} & 3) << 8) * c166::kPageSize
                                            : std::uint32_t{b[2]} << 16;
            extension.left = ((b[1] >> 4) & 3) + 1;
            extension.touched = touched;
            if (touched && !m_haveFrom && c166::offsetOfAddress(extension.area, m_imageSize))
                port.reasons.push_back(label(ins) +
                                       " names data in the image: it cannot be checked without "
                                       "--from FROM");
            bool used = false;
            for (std::size_t m = n + 1; m < instructions.size() && m <= n + extension.left; ++m)
                used = used || instructions[m].opcode->operand == Operand::Mem;
            if (touched && m_haveFrom && !used && c166::offsetOfAddress(extension.area, fromSize()))
                port.reasons.push_back("a data area " + c166::dataAddressText(extension.area) +
                                       " used through a pointer: port it by hand");
            continue;
        }
        if (ins.opcode->operand == Operand::Mem && extended && complete && (touched || extension.touched) &&
            m_haveFrom) {
            const std::uint32_t mem = std::uint32_t{b[2]} | std::uint32_t{b[3]} << 8;
            checkDataAddress(extension.page ? extension.area + (mem & (c166::kPageSize - 1)) : extension.area | mem,
                             port);
            continue;
        }
        if (!touched)
            continue;
        const std::uint32_t fromAddress = fromBase + static_cast<std::uint32_t>(r.address - lead + ins.at);
        switch (ins.opcode->operand) {
        case Operand::FarTarget:
        case Operand::SegmentTarget: {
            const bool far = ins.opcode->operand == Operand::FarTarget;
            if (!complete || (!m_haveFrom && newIndex(ins.at + ins.length - 1) < 0)) {
                port.reasons.push_back(label(ins) + " runs past the record: port it by hand");
                break;
            }
            const std::uint32_t word = std::uint32_t{b[2]} | std::uint32_t{b[3]} << 8;
            const std::uint32_t target = far ? std::uint32_t{b[1]} << 16 | word : (fromAddress & 0xFF0000) | word;
            const std::string verb = ins.opcode->mnemonic[0] == 'J' ? "jumps to " : "calls ";
            const std::string was =
                far ? std::string(ins.opcode->mnemonic) + " " + c166::segmentText(b[1]) + "," + c166::wordText(word)
                    : std::string(ins.opcode->mnemonic) + " " + c166::wordText(word);
            if (!m_haveFrom) {
                port.reasons.push_back("holds " + was +
                                       ", an absolute code target: it cannot be ported without --from FROM");
                break;
            }
            const std::optional<std::size_t> inFrom = c166::offsetOfAddress(target, fromSize());
            if (!inFrom) {
                port.relocations.push_back(was + ": outside the image, kept");
                break;
            }
            std::string why;
            const std::optional<std::size_t> inImage = newPlaceOf(*inFrom, why);
            if (!inImage) {
                port.reasons.push_back(verb + c166::cpuAddressText(target) + " (offset " +
                                       formatAddress(static_cast<std::uint32_t>(*inFrom)) + "): " + why);
                break;
            }
            const std::uint32_t moved = imageBase + static_cast<std::uint32_t>(*inImage);
            const std::uint32_t newInstruction =
                imageBase +
                static_cast<std::uint32_t>(std::int64_t{port.newAddress} + static_cast<std::int64_t>(ins.at) -
                                           static_cast<std::int64_t>(lead));
            if (!far && (moved >> 16) != (newInstruction >> 16)) {
                port.reasons.push_back(label(ins) + ": its target " + c166::cpuAddressText(moved) +
                                       " lies in another segment in IMAGE: port it by hand");
                break;
            }
            bool written = !far || putField(ins.at + 1, static_cast<std::uint8_t>(moved >> 16));
            written = putField(ins.at + 2, static_cast<std::uint8_t>(moved)) && written;
            written = putField(ins.at + 3, static_cast<std::uint8_t>(moved >> 8)) && written;
            if (!written) {
                port.reasons.push_back(label(ins) + " needs bytes outside the record changed: port it by hand");
                break;
            }
            port.relocations.push_back(
                was + " → " +
                (far ? c166::segmentText(moved >> 16) + "," + c166::wordText(moved) : c166::wordText(moved)));
            break;
        }
        case Operand::Relative8:
        case Operand::RelativeBit: {
            const bool bit = ins.opcode->operand == Operand::RelativeBit;
            if (!complete) {
                port.reasons.push_back(label(ins) + " runs past the record: port it by hand");
                break;
            }
            const std::int64_t rel = static_cast<std::int8_t>(bit ? b[2] : b[1]);
            const std::int64_t targetInView = static_cast<std::int64_t>(ins.at + ins.length) + 2 * rel;
            const std::int64_t target = static_cast<std::int64_t>(r.address - lead) + targetInView;
            const bool insideRecord = targetInView >= static_cast<std::int64_t>(lead) &&
                                      targetInView < static_cast<std::int64_t>(lead + r.span());
            if (insideRecord)
                break;
            const std::string what = std::string(ins.opcode->mnemonic) + " to " +
                                     (target >= 0 ? formatAddress(static_cast<std::uint32_t>(target)) : "?");
            if (!m_haveFrom) {
                port.reasons.push_back(what + " leaves the record: it cannot be checked without --from FROM");
                break;
            }
            std::string why;
            std::optional<std::size_t> inImage;
            if (target >= 0 && static_cast<std::size_t>(target) < fromSize())
                inImage = newPlaceOf(static_cast<std::size_t>(target), why);
            if (!inImage || static_cast<std::int64_t>(*inImage) - target != delta)
                port.reasons.push_back(what + ": its target does not move with it: port it by hand");
            break;
        }
        case Operand::Immediate16:
            if (complete && b[1] == c166::kRegisterR12)
                pointerOffset = std::uint32_t{b[2]} | std::uint32_t{b[3]} << 8;
            if (complete && b[1] == c166::kRegisterR13)
                pointerSegment = b[2];
            break;
        default:
            break;
        }
    }
    if (pointerSegment &&
        c166::offsetOfAddress(*pointerSegment << 16 | 0xFFFF, m_haveFrom ? fromSize() : m_imageSize)) {
        if (!m_haveFrom || !pointerOffset)
            port.reasons.push_back("a far pointer into segment " + c166::segmentText(*pointerSegment) +
                                   ": port it by hand");
        else
            checkDataAddress(*pointerSegment << 16 | *pointerOffset, port);
    }
    return result;
}

void Porter::finish()
{
    const auto& records = m_patch.records();
    std::vector<std::vector<std::uint8_t>> newBytes(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        RecordPort& port = m_report.records[i];
        if (port.placement != Placement::NotPlaced && port.reasons.empty()) {
            newBytes[i] = relocate(i);
        } else if (!m_haveFrom && records[i].hasOld() && !allFf(m_patch.oldBytes(records[i])) &&
                   port.placement == Placement::NotPlaced) {
            // What the record holds is the first reason without FROM: no place would make it portable.
            std::vector<std::string> placing = std::move(port.reasons);
            port.reasons.clear();
            relocate(i);
            if (port.reasons.empty())
                port.reasons = std::move(placing);
        }
    }
    // Records that did not share bytes in the patch must not share them in the port, and records that did must
    // have moved together. In the order of the new addresses, each record meets only those that start before it
    // ends.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (m_report.records[i].placement != Placement::NotPlaced)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return m_report.records[a].newAddress < m_report.records[b].newAddress;
    });
    const auto overlap = [](std::uint64_t a0, std::uint64_t an, std::uint64_t b0, std::uint64_t bn) {
        return a0 < b0 + bn && b0 < a0 + an;
    };
    for (std::size_t x = 0; x < order.size(); ++x) {
        const std::size_t i = order[x];
        const RecordPort& a = m_report.records[i];
        for (std::size_t y = x + 1; y < order.size(); ++y) {
            const std::size_t j = order[y];
            const RecordPort& b = m_report.records[j];
            if (std::uint64_t{b.newAddress} >= std::uint64_t{a.newAddress} + records[i].span())
                break;
            const bool before = overlap(records[i].address, records[i].span(), records[j].address, records[j].span());
            if (!before ||
                std::int64_t{a.newAddress} - records[i].address != std::int64_t{b.newAddress} - records[j].address) {
                const std::size_t later = std::max(i, j);
                m_report.records[later].reasons.push_back("its place in IMAGE overlaps the record at " +
                                                          formatAddress(records[std::min(i, j)].address) + "'s");
            }
        }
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
    if (check.verdict() == Verdict::Applied) {
        m_report.verdict = PortVerdict::AppliedAlready;
        return;
    }
    if (check.verdict() != Verdict::Applies) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (check.records[i].state == RecordState::Conflict)
                m_report.records[i].reasons.push_back("its ported bytes do not apply to IMAGE");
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

    if (checkPatch(m_patch, m_image, m_imageSize).verdict() == Verdict::Applied) {
        m_report.verdict = PortVerdict::AppliedAlready;
        return std::move(m_report);
    }
    if (m_haveFrom) {
        if (!readFrom()) {
            m_report.verdict = PortVerdict::DoesNotFitFrom;
            return std::move(m_report);
        }
        maskFrom();
    }
    m_reserved.assign(m_imageSize, 0);

    std::vector<std::size_t> caves;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (cancelled()) {
            m_report.verdict = PortVerdict::Cancelled;
            return std::move(m_report);
        }
        if (m_control.progress)
            m_control.progress(i, records.size());
        const PatchRecord& r = records[i];
        RecordPort& port = m_report.records[i];
        if (!r.hasOld()) {
            port.reasons.push_back("it has no OLD bytes to find");
        } else if (allFf(m_patch.oldBytes(r))) {
            if (m_haveFrom)
                caves.push_back(i);
            else
                port.reasons.push_back("new code in a free area: it cannot be ported without --from FROM");
        } else {
            placeRecord(i);
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (m_report.records[i].placement != Placement::NotPlaced)
            reserve(m_report.records[i].newAddress, records[i].span());
    }
    placeCaves(caves);
    if (m_control.progress)
        m_control.progress(records.size(), records.size());
    if (cancelled()) {
        m_report.verdict = PortVerdict::Cancelled;
        return std::move(m_report);
    }
    finish();
    return std::move(m_report);
}

void appendPragmaChanges(std::string& out, const Pragmas& from, const Pragmas& to)
{
    const struct {
        bool Pragmas::*flag;
        const char* name;
    } kFlags[] = {
        {&Pragmas::warnNoOldOnApply, "warn_no_old_on_apply"},
        {&Pragmas::warnIfNewExistOnApply, "warn_if_new_exist_on_apply"},
        {&Pragmas::warnIfOldExistOnUndo, "warn_if_old_exist_on_undo"},
        {&Pragmas::undo, "undo"},
    };
    for (const auto& flag : kFlags) {
        if (from.*flag.flag != to.*flag.flag)
            out += std::string("#pragma ") + (to.*flag.flag ? "enable " : "disable ") + flag.name + "\r\n";
    }
}

// Whether IMAGE holds the patch already at the places it would be ported to: the patch turned round (NEW as
// OLD) ports from FROM with the patch applied, every record found.
bool heldInImage(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image,
                 std::size_t imageSize, const PortControl& control)
{
    Patch reversed;
    for (const PatchRecord& r : patch.records()) {
        if (!r.hasOld() || r.oldSize != r.newSize)
            return false;
        reversed.addRecord(r.address, patch.newBytes(r), true, patch.oldBytes(r), r.pragmas, r.line);
    }
    std::vector<std::uint8_t> patched;
    if (from != nullptr) {
        patched.assign(from, from + fromSize);
        if (checkPatch(patch, patched.data(), patched.size()).verdict() == Verdict::Applies)
            applyPatch(patch, patched.data(), patched.size());
    }
    const PortControl cancelOnly{{}, control.cancel};
    const PortReport back =
        Porter(reversed, from != nullptr ? patched.data() : nullptr, patched.size(), image, imageSize, cancelOnly)
            .run();
    return back.verdict == PortVerdict::Ported;
}

} // namespace

PortReport portPatch(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image,
                     std::size_t imageSize, const PortControl& control)
{
    if (imageSize > kMaxPortImageSize || (from != nullptr && fromSize > kMaxPortImageSize)) {
        PortReport tooLarge;
        tooLarge.verdict = PortVerdict::ImageTooLarge;
        tooLarge.withFrom = from != nullptr;
        return tooLarge;
    }
    PortReport report = Porter(patch, from, fromSize, image, imageSize, control).run();
    if (report.verdict == PortVerdict::NotPorted && !patch.empty() &&
        heldInImage(patch, from, fromSize, image, imageSize, control))
        report.verdict = PortVerdict::AppliedAlready;
    if (control.cancel != nullptr && control.cancel->load())
        report.verdict = PortVerdict::Cancelled;
    return report;
}

std::string portReportText(const Patch& patch, const PortReport& report)
{
    std::string text;
    if (report.verdict == PortVerdict::AppliedAlready)
        return "the patch is applied in IMAGE already\n";
    if (report.verdict == PortVerdict::DoesNotFitFrom)
        return "the patch does not fit FROM: " + report.fromConflict + "\n";
    if (report.verdict == PortVerdict::Cancelled)
        return "the port was cancelled: nothing made\n";
    if (report.verdict == PortVerdict::ImageTooLarge)
        return "IMAGE or FROM is larger than 16 MiB: not ported\n";
    std::size_t refused = 0;
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const PatchRecord& r = patch.records()[i];
        const RecordPort& port = report.records[i];
        appendAddress(text, r.address);
        if (!port.reasons.empty() || port.placement == Placement::NotPlaced) {
            ++refused;
            text += " (line " + std::to_string(r.line) + "): not ported: ";
            for (std::size_t k = 0; k < port.reasons.size(); ++k)
                text += (k == 0 ? "" : "; ") + port.reasons[k];
            text += '\n';
            continue;
        }
        text += " → ";
        appendAddress(text, port.newAddress);
        switch (port.placement) {
        case Placement::InPlace:
            text += ": in place";
            break;
        case Placement::Moved:
            text += ": moved by " + signedHex(std::int64_t{port.newAddress} - r.address) + " (context of " +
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
        appendCommentText(line, fromName);
        line += " (";
        appendCommentText(line, fromFirmware);
        line += ")";
    }
    line += " to ";
    appendCommentText(line, imageName);
    line += " (";
    appendCommentText(line, imageFirmware);
    line += ")";
    return line;
}

std::string portedPatchText(std::string_view patchText, const Patch& patch, const PortReport& report,
                            std::string_view creditLine)
{
    std::string text;
    // The header: every line before the first record's, but for pragmas and offsets, which the records below
    // carry in their own form.
    const std::uint32_t firstLine = patch.empty() ? 0 : patch.records().front().line;
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    std::size_t at = 0;
    if (patchText.starts_with(kUtf8Mark)) {
        text.append(kUtf8Mark);
        at = kUtf8Mark.size();
    }
    bool inBlock = false;
    for (std::uint32_t line = 1; at < patchText.size() && (firstLine == 0 || line < firstLine); ++line) {
        std::size_t end = at;
        while (end < patchText.size() && patchText[end] != '\r' && patchText[end] != '\n')
            ++end;
        std::size_t next = end;
        if (next < patchText.size()) {
            const char first = patchText[next++];
            if (next < patchText.size() && (patchText[next] == '\r' || patchText[next] == '\n') &&
                patchText[next] != first)
                ++next;
        }
        const std::string_view content = patchText.substr(at, end - at);
        const std::size_t lead = std::min(content.size(), content.find_first_not_of(" \t"));
        const std::string_view trimmed = content.substr(lead);
        const bool dropped =
            !inBlock && (trimmed.starts_with("#pragma") || trimmed.starts_with("+") || trimmed.starts_with("-"));
        if (!dropped) {
            text.append(content);
            text += "\r\n";
        }
        // A /* */ comment that stays open past this line.
        for (std::size_t k = 0; k + 1 < content.size(); ++k) {
            if (!inBlock && (content[k] == ';' || (content[k] == '/' && content[k + 1] == '/')))
                break;
            if (!inBlock && content[k] == '/' && content[k + 1] == '*') {
                inBlock = true;
                ++k;
            } else if (inBlock && content[k] == '*' && content[k + 1] == '/') {
                inBlock = false;
                ++k;
            }
        }
        at = next;
    }
    text.append(creditLine);
    text += "\r\n";
    Pragmas state;
    for (std::size_t i = 0; i < report.ported.size(); ++i) {
        const PatchRecord& r = report.ported.records()[i];
        appendPragmaChanges(text, state, r.pragmas);
        state = r.pragmas;
        appendPlainRecord(text, r.address, report.ported.oldBytes(r), report.ported.newBytes(r));
    }
    appendPragmaChanges(text, state, Pragmas{});
    return text;
}

} // namespace dravik::vkp
