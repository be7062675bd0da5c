#pragma once

// A survey: many patches tried at once on one image, each with the verdict that checking it alone gives, and the
// pairs of patches that would write different bytes to the same place.
//
// The patches are the paths given, in their order: a file is one patch (whatever its name); a folder stands for
// every file under it, at any depth, whose name ends in ".vkp" in any letter case, in sorted path order (symbolic
// links to folders are not followed). A path names the patch as the caller gave it, joined with the names found
// under it.

#include "ByteSink.h"
#include "PatchHeader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

enum class Verdict : std::uint8_t {
    Applies,       // every record finds OLD (check's exit status 0)
    Applied,       // every record finds NEW (3)
    PartlyApplied, // some records find NEW, the rest OLD, none neither (4 without a conflicting record)
    Conflict,      // a record finds neither, or lies past the image's end (4)
    Refused,       // the patch has errors: nothing of it is checked
    Unreadable,    // the file (or a folder on the way to it) cannot be read
};
inline constexpr std::size_t kVerdictCount = 6;

// "applies", "applied", "partly-applied", "conflict", "refused", "unreadable".
std::string_view verdictName(Verdict verdict);

// Whether the file's name ends in ".vkp" in any letter case: the files that a folder stands for.
bool hasPatchFileName(const std::filesystem::path& path);

struct SurveyEntry {
    std::filesystem::path path;
    Verdict verdict = Verdict::Unreadable;
    std::size_t records = 0; // the patch's records; 0 when it is refused or unreadable
    // Refused: the first error, "LINE:COLUMN: message". Conflict: check's line for the first conflicting record.
    // Unreadable: the reason, the message that checking the patch alone shows. Empty otherwise.
    std::string detail;
    PatchHeader header; // what the patch's first lines say of it; none for an unreadable patch
};

// Two patches, each of which applies or is applied, that write different bytes at the same address: applying
// both gives a result that depends on their order, or makes the second one conflict.
struct Clash {
    std::uint32_t address = 0; // the lowest such address
    std::size_t first = 0;     // indices into SurveyResult::entries, first < second
    std::size_t second = 0;
};

// The records column: their number, or "-" for a refused or unreadable patch.
std::string recordsText(const SurveyEntry& entry);

struct SurveyResult {
    std::vector<SurveyEntry> entries; // in the order of the paths given
    std::vector<Clash> clashes;       // by first, then second
    std::size_t count(Verdict verdict) const;
};

// Reads, parses and checks every patch against the image [image, image + size), on up to `threads` threads (the
// results do not depend on their number). Never throws for a patch: what cannot be read is an Unreadable entry.
// Throws std::bad_alloc only when the survey's own lists do not fit.
SurveyResult surveyPatches(const std::vector<std::filesystem::path>& paths, const std::uint8_t* image, std::size_t size,
                           unsigned threads = 2);

// "made for C60v27" when the patch's header names another model or firmware than the image's (imageFirmware, when
// the image's model is known); empty when it names the same one or none.
std::string madeForText(const SurveyEntry& entry, const std::optional<Firmware>& imageFirmware);

// For people: a line per patch (verdict, records, path; below it, indented, its header's title with "made for
// ..." where that applies, and the detail), the clashes, and a line of counts. LF line ends. Tabs and line ends
// in paths, titles and details are written as blanks.
void writeSurveyTable(const SurveyResult& result, ByteSink& out, const std::optional<Firmware>& imageFirmware = {});

// For programs: "VERDICT<TAB>RECORDS<TAB>PATH<TAB>DETAIL<TAB>FIRMWARE<TAB>TITLE" per patch, then
// "clash<TAB>ADDRESS<TAB>PATH_A<TAB>PATH_B" per clash, the address in upper-case hex of at least six digits. LF
// line ends. RECORDS is "-" for a refused or unreadable patch; DETAIL is empty where there is none; FIRMWARE is
// the one the header names ("C55v24"), empty without a header; TITLE is the header's (UTF-8), else the file's
// name. Tabs and line ends in the fields become blanks.
void writeSurveyTsv(const SurveyResult& result, ByteSink& out);

// Keeps the patches made for the firmware (by their header, or for a patch without one, by a folder on its path
// named after the firmware), and the clashes among them.
void keepPatchesMadeFor(SurveyResult& result, const Firmware& firmware);

// The patch files the paths stand for, in the survey's order; a folder that cannot be listed comes as itself
// with the reason in unreadable.
struct FoundPatchFile {
    std::filesystem::path path;
    std::string unreadable;
};
std::vector<FoundPatchFile> findPatchFiles(const std::vector<std::filesystem::path>& paths);

// A patch file's text, read as the survey reads it. Throws PlatformError with the message check would give.
std::string readPatchText(const std::filesystem::path& path);

} // namespace dravik::vkp
