#pragma once

// Porting a patch made for one firmware (FROM) to another image of the same phone (IMAGE): each record is moved
// to where the same code stands in IMAGE, and the code addresses that its new bytes hold are relocated.
//
// Where a record goes. The record's bytes in FROM (its OLD, with the bytes before and after it) are looked for
// in IMAGE, with the fields that hold absolute addresses (CALLS, JMPS, CALLA, JMPA, PCALL targets, EXTS/EXTP
// segments and pages, MOV R12/R13 immediates) taken as any byte, since they differ between firmware versions.
// When IMAGE holds the same bytes at the record's own address and kInPlaceBytes around it, the record stays.
// Otherwise the context grows two bytes at a time on either side, a side that no candidate matches any more
// stopping, until exactly one place (an even distance away) matches a context of at least kMinimumContext bytes.
// A record whose OLD is all FF is new code in a free area: it goes into a run of FF in IMAGE of its size, at an
// even address inside one 64 KiB segment, at its own address when that is free, else the nearest such run
// (kFreeMargin bytes from the run's start), never over another record of the port. FF records that follow one
// another closely (kCaveGap) move as one block.
//
// What its NEW becomes. Bytes the record does not change (NEW equal to OLD) are IMAGE's bytes at the new place.
// In the changed bytes, every absolute code target moves: into a record of the patch, with that record; into
// FROM elsewhere, to where that code stands in IMAGE (found as a record is, from the target on); outside the
// image (RAM, the processor's own memory), it stays. A relative branch keeps its offset only when its target
// moves with it. A data address into the image (EXTS/EXTP with a memory operand, a far pointer in R12/R13) is
// kept only when the bytes there are the same in both images; otherwise the record is refused.
//
// Without FROM only OLD is known: a record goes where its OLD stands once in IMAGE (its own address first; an OLD
// of fewer than kMinimumOldWithoutFrom bytes only there, since so few bytes found once prove little), and
// a record that is new code, or whose changed bytes hold an address or a relative branch out of the record, is
// refused.
//
// All or nothing: the ported patch is made only when every record is placed and relocated and the result,
// checked against IMAGE, applies.

#include "VkpPatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

inline constexpr std::size_t kInPlaceBytes = 16;    // each side
inline constexpr std::size_t kMinimumContext = 24;  // bytes, the record's own included
inline constexpr std::size_t kMaximumContext = 512; // bytes, the record's own included
inline constexpr std::size_t kFreeMargin = 16;
inline constexpr std::size_t kCaveGap = 16;
inline constexpr std::size_t kMinimumOldWithoutFrom = 8;
// The largest IMAGE or FROM the porter takes: the biggest fullflash of these phones is 16 MiB.
inline constexpr std::size_t kMaxPortImageSize = std::size_t{16} << 20;

enum class Placement : std::uint8_t { InPlace, Moved, FreeArea, NotPlaced };

struct RecordPort {
    std::uint32_t oldAddress = 0;
    std::uint32_t newAddress = 0;
    Placement placement = Placement::NotPlaced;
    std::size_t context = 0;              // Moved: the bytes of the context that was found once
    std::uint32_t freeArea = 0;           // FreeArea: where the block of FF records it belongs to begins
    std::vector<std::string> relocations; // "CALLS 092h,2202h → 093h,0F42h"
    std::vector<std::string> reasons;     // why it cannot be ported; empty when it can

    bool ported() const { return placement != Placement::NotPlaced && reasons.empty(); }
};

enum class PortVerdict : std::uint8_t {
    Ported,         // every record ported: the ported patch is made
    AppliedAlready, // IMAGE holds the patch already, where it stands or where it would be ported to
    NotPorted,      // some record cannot be ported: the reasons say why
    DoesNotFitFrom, // FROM neither holds the patch's OLD nor its NEW
    Cancelled,      // the control's cancel flag was set: the port stopped, nothing is made
    ImageTooLarge,  // IMAGE or FROM is larger than kMaxPortImageSize: nothing was looked at
};

struct PortReport {
    PortVerdict verdict = PortVerdict::NotPorted;
    bool withFrom = false;
    std::vector<RecordPort> records; // in the patch's order
    std::string fromConflict;        // DoesNotFitFrom: check's first conflict, "ADDRESS (line N): ..."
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

// The report, one line per record ("1221FE → 1231FE: moved by +10000 (context of 24 bytes)", then its
// relocations, indented, or its reasons), then a summary line. UTF-8, LF line ends.
std::string portReportText(const Patch& patch, const PortReport& report);

// ";(p) ported by dravik-patch from FROM-NAME (MODEL, vN) to IMAGE-NAME (MODEL, vN)"; without FROM (fromName
// empty), "from" and its name are left out. CR and LF in the names become blanks.
std::string portCreditLine(std::string_view fromName, std::string_view fromFirmware, std::string_view imageName,
                           std::string_view imageFirmware);

// The ported patch as a .vkp: the patch's header comment lines (the lines before its first record, but for
// pragmas and offsets) byte for byte, then creditLine, then the records "ADDRESS: OLD NEW", each under the
// pragmas it was written under. CR LF after the lines it writes.
std::string portedPatchText(std::string_view patchText, const Patch& patch, const PortReport& report,
                            std::string_view creditLine);

} // namespace dravik::vkp
