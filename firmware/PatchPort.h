#pragma once

// Porting a patch made for one firmware (FROM) to another image of the same phone (IMAGE): each record is moved
// to where the same code stands in IMAGE, and the code addresses that its new bytes hold are relocated. The
// port's steps, in order:
//
// Read the code. FROM is read once as the processor reads it (C166CodeReading.h): where the reading is certain,
// the fields that hold addresses (CALLS, JMPS, CALLA, JMPA, PCALL targets, EXTS/EXTP segments and pages, MOV
// R12/R13 immediates) are known; where it is not (data, tables, a walk that does not agree with itself),
// nothing is taken as an address. Records that follow one another without a gap are one block, read as one
// byte stream. A block's NEW is read from FROM's instruction that covers its first byte, or from its first byte
// when that begins a hook (a JMPS or CALLS the author wrote there); a cave from the places the patch's code
// enters it, following its branches.
//
// Locate each block. Its bytes in FROM (OLD, with the bytes before and after it) are looked for in IMAGE, the
// address fields taken as any byte. Each place (an even distance away) is followed on either side, two bytes at
// a time, for as long as it goes on matching FROM (up to kMaximumContext / 2 bytes each way); the place whose
// context is longest, at least kMinimumContext bytes, and more than twice as long as any other place's that
// holds kMinimumContext bytes too, is the block's; found at the block's own address, it is in place, which is
// no exception to the rule. A block of records whose OLD is all FF, inside a run of at least kFreeRun FF bytes
// of FROM, is new code in a free area (a cave).
//
// Place the caves. A cave goes into a run of FF in IMAGE of at least kFreeRun bytes and its size, at an even
// address inside one 64 KiB segment: at its own address when that is free, else the nearest such run
// (kFreeMargin bytes from the run's start), never over another record of the port. Cave records that follow
// one another closely (kCaveGap, FF between) move as one block.
//
// Relocate. Bytes the patch does not change (NEW equal to OLD) are IMAGE's bytes at the new place. A field the
// patch writes is relocated as its instruction says: a code target into a record of the patch moves with it;
// one elsewhere in FROM, to where that code stands in IMAGE, when it is a known code start or a record's end;
// outside the image (RAM, the processor's own memory), it stays. A relative branch keeps its offset only when
// its target moves with it. A data address into the image (EXTS/EXTP with a memory operand, a far pointer in
// R12/R13) is kept only when the bytes there are the same in both images. A MOV R12/R13 constant is written
// only where FROM and IMAGE hold the same constant before the patch.
//
// Check the result. The ported patch is made only when every record is placed and relocated and the result,
// checked against IMAGE, applies. IMAGE holds the patch already only where the patch turned round (NEW as OLD)
// ports from FROM with the patch applied, every context found once.
//
// Without FROM only OLD is known: a record goes where its OLD stands exactly once in IMAGE (an OLD of fewer
// than kMinimumOldWithoutFrom bytes only at its own address, since so few bytes found once prove little), and a
// record that is new code, or whose changed bytes hold an address or a relative branch out of the record, is
// refused.

#include "PatchHeader.h"
#include "VkpParser.h"
#include "VkpPatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

inline constexpr std::size_t kMinimumContext = 24;  // bytes, the record's own included
inline constexpr std::size_t kMaximumContext = 512; // bytes, the record's own included, both sides together
inline constexpr std::size_t kFreeMargin = 16;
inline constexpr std::size_t kCaveGap = 16;
inline constexpr std::size_t kMinimumOldWithoutFrom = 8;
inline constexpr std::size_t kFreeRun = 32;             // FF bytes: less is an FF inside code (#0FFFFh)
inline constexpr std::size_t kLargestImage = 0x1000000; // the C166 address space: 16 MiB

enum class Placement : std::uint8_t { InPlace, Moved, FreeArea, NotPlaced };

// Why a record cannot be ported: the kind, and what was seen. Their sentences are made by portReasonText.
enum class PortReasonKind : std::uint8_t {
    NoOld,               // the record has no OLD bytes
    NotFound,            // its context stands nowhere in IMAGE
    FoundInPlaces,       // count, places: its context stays ambiguous
    ContextCut,          // value: the bytes of context that match at the one place left
    OldTooShort,         // value: OLD's size; without FROM, found once elsewhere
    RunsPastImage,       // its place in IMAGE runs past the image's end
    Overlaps,            // address: the other record's, line: its line; value: the first byte both write
    PlaceOverlaps,       // address: the other record's
    CannotRead,          // address: where FROM's code cannot be read with certainty
    NoFreeArea,          // value: the cave's size
    NewCodeWithoutFrom,  //
    TargetWithoutFrom,   // text: the instruction
    TargetNotPlaced,     // text: "calls", value: the target, address: its offset; line: the record it lies in
    TargetNotFound,      // as TargetNotPlaced
    TargetInPlaces,      // as TargetNotPlaced, with count and places
    TargetUnknown,       // as TargetNotPlaced: no code is known to start there
    TargetOtherSegment,  // text: mnemonic, address: the instruction's offset, value: the target in IMAGE
    NeedsBytesOutside,   // text: mnemonic, address: the instruction's offset
    RunsPastRecord,      // text: mnemonic, address: the instruction's offset
    RelativeWithoutFrom, // text: mnemonic, address: the target's offset
    RelativeDoesNotMove, // text: mnemonic, address: the target's offset
    DataWithoutFrom,     // text: mnemonic, address: the instruction's offset
    DataMoved,           // value: the data address
    DataThroughPointer,  // value: the data area
    FarPointer,          // value: the segment
    ConstantDiffers,     // text: the register, address: the instruction's offset, value: FROM's, count: IMAGE's
    DoesNotApply,        // the ported bytes do not apply to IMAGE
};

struct PortReason {
    PortReasonKind kind = PortReasonKind::NotFound;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t line = 0;
    std::size_t count = 0;
    std::vector<std::uint32_t> places; // the first few
    std::string text;

    friend bool operator==(const PortReason&, const PortReason&) = default;
};

// "not found", "found in 84 places: 1A2B3C …", "the code around 25482E cannot be read with certainty: port it by
// hand", ...: the reason as the report writes it.
std::string portReasonText(const PortReason& reason);

struct RecordPort {
    std::uint32_t oldAddress = 0;
    std::uint32_t newAddress = 0;
    Placement placement = Placement::NotPlaced;
    std::size_t context = 0;              // Moved, InPlace: the bytes of the context that was found once
    std::uint32_t freeArea = 0;           // FreeArea: where the block of FF records it belongs to begins
    std::vector<std::string> relocations; // "CALLS 092h,2202h → 093h,0F42h"
    std::vector<PortReason> reasons;      // why it cannot be ported; empty when it can

    bool ported() const { return placement != Placement::NotPlaced && reasons.empty(); }
};

enum class PortVerdict : std::uint8_t {
    Ported,         // every record ported: the ported patch is made
    AppliedAlready, // IMAGE holds the patch already, where it stands or where it would be ported to
    NotPorted,      // some record cannot be ported: the reasons say why
    DoesNotFitFrom, // FROM neither holds the patch's OLD nor its NEW
    ImageTooLarge,  // IMAGE or FROM is larger than 16 MiB (fromTooLarge says which): refused before any work
    Cancelled,      // the control's cancel was set: the port stopped
};

struct PortReport {
    PortVerdict verdict = PortVerdict::NotPorted;
    bool withFrom = false;
    std::vector<RecordPort> records; // in the patch's order
    std::string fromConflict;        // DoesNotFitFrom: check's first conflict, "ADDRESS (line N): ..."
    bool fromTooLarge = false;       // ImageTooLarge: FROM is the one (else IMAGE)
    Patch ported;                    // Ported: the records for IMAGE, in the patch's order, each with OLD
};

// Progress and cancel for a long port, called from the thread that runs it. Both may be empty / null.
struct PortControl {
    std::function<void(std::size_t done, std::size_t total)> progress; // records located so far, of all
    const std::atomic<bool>* cancel = nullptr;                         // set: the port stops, verdict Cancelled
};

// from == nullptr: without FROM. Never throws on any bytes (std::bad_alloc aside).
PortReport portPatch(const Patch& patch, const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image,
                     std::size_t imageSize, const PortControl& control = {});

// FROM (or none) and IMAGE prepared once for the port of many patches: IMAGE's index of where its bytes stand and
// FROM's reading (C166CodeReading.h), each made when a port first needs it and kept for every port after it. port
// gives what portPatch gives for the same bytes, and may be called from several threads at once. The bytes must
// stay, unchanged, while the pair lives.
class PortPair {
public:
    PortPair(const std::uint8_t* from, std::size_t fromSize, const std::uint8_t* image, std::size_t imageSize);
    ~PortPair();
    PortPair(const PortPair&) = delete;
    PortPair& operator=(const PortPair&) = delete;

    PortReport port(const Patch& patch, const PortControl& control = {}) const;

    struct Prepared;

private:
    std::unique_ptr<Prepared> m_prepared;
};

// The report, one line per record ("1221FE → 1231FE: moved by +10000 (context of 24 bytes)", then its
// relocations, indented, or its reasons), then a summary line. UTF-8, LF line ends.
std::string portReportText(const Patch& patch, const PortReport& report);

// The report's line of the first record that is not ported ("1221FE (line 7): not ported: not found"); empty when
// there is none.
std::string firstNotPortedLine(const Patch& patch, const PortReport& report);

// ";(p) ported by dravik-patch from FROM-NAME (MODEL, vN) to IMAGE-NAME (MODEL, vN)"; without FROM (fromName
// empty), "from" and its name are left out. The names as appendCommentSafeText writes them (control characters as
// blanks), so that none can end or break the comment line; the line ends in ')', never in a '\'.
std::string portCreditLine(std::string_view fromName, std::string_view fromFirmware, std::string_view imageName,
                           std::string_view imageFirmware);

// The ported patch as a .vkp: the patch's header (parsed.headerEnd's bytes of patchText, the text it was parsed
// from) line by line but for its pragmas and offsets (parsed.headerDirectiveLines), then creditLine, then the
// records "ADDRESS: OLD NEW", each under the pragmas it was written under. CR LF after every line it writes. With
// madeFor (IMAGE's firmware), the header's firmware line as written (";C55v24", found by findFirmwareLine, so that
// a reader of the ported patch finds it there) names madeFor instead, as a porter writes it: the ported patch is
// made for IMAGE.
std::string portedPatchText(std::string_view patchText, const ParseResult& parsed, const PortReport& report,
                            std::string_view creditLine, const std::optional<Firmware>& madeFor = std::nullopt);

} // namespace dravik::vkp
