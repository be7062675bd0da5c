#pragma once

// A survey: many patches tried at once on one image, each with the verdict that checking it alone gives, and the
// pairs of patches that would write different bytes to the same place.
//
// The patches are those the paths given stand for, in their order, as the folder walk finds them (PatchFolders.h).
// The survey is done here; its table and TSV are written in SurveyTable.cpp.

#include "ByteSink.h"
#include "PatchClassification.h"
#include "PatchFolders.h"
#include "PatchHeader.h"
#include "VkpCheck.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

// "applies", "applied", "partly-applied", "conflict", "refused", "unreadable".
std::string_view verdictName(Verdict verdict);

struct SurveyEntry {
    std::filesystem::path path;
    Verdict verdict = Verdict::Unreadable;
    std::size_t records = 0; // the patch's records; 0 when it is refused or unreadable
    // Refused: the first error, "LINE:COLUMN: message". Conflict: check's line for the first conflicting record.
    // Unreadable: the reason, the message that checking the patch alone shows. A patch without any record is
    // refused with kNoRecordsText. Empty otherwise.
    std::string detail;
    // The parser's warnings about a patch that was parsed (omitted ones counted), and the first of them as
    // "LINE:COLUMN: message".
    std::size_t warnings = 0;
    std::string firstWarning;
    PatchHeader header; // what the patch's first lines say of it; none for an unreadable patch
    // Unreadable: the reason in English with its cause, as the command line's table and TSV show it instead of
    // detail ("cannot open a.vkp: No such file or directory"). Empty otherwise.
    std::string unreadableInEnglish;
    bool named = false; // the path was given as it stands (a file or a folder), not found in a folder
    bool held = false;  // a patch held in memory (SurveyOptions::held), not a file: its path is the name it goes by
};

// A patch that is no file (yet): a ported patch before it is saved. Its path is the name it goes by, never opened.
struct HeldPatch {
    std::filesystem::path path;
    std::string text;
};

// Two patches, each of which applies or is applied, that write different bytes at the same address: applying
// both gives a result that depends on their order, or makes the second one conflict.
struct Clash {
    std::uint32_t address = 0; // the lowest such address
    std::size_t first = 0;     // indices into SurveyResult::entries, first < second
    std::size_t second = 0;
    std::size_t others = 0; // the further addresses at which the two write different bytes
};

// " (and N more addresses)", " (and 1 more address)": what the table and the window write after a clash's address
// where the two patches clash at more; empty where they do not.
std::string clashOthersText(const Clash& clash);

// The clashes a survey lists, at most: past them only their number is known, so that patches that all write one
// address (n of them clash in n * (n - 1) / 2 pairs) cost neither the memory nor the output of every pair.
inline constexpr std::size_t kMaxClashesListed = 1000;

// What the table and the window show below or beside a patch: its detail, or where it has none, its warnings
// ("warning: LINE:COLUMN: message", or "N warnings, the first: LINE:COLUMN: message"). Empty when it has neither.
std::string surveyDetail(const SurveyEntry& entry);

// The records column: their number, or "-" for a refused or unreadable patch.
std::string recordsText(const SurveyEntry& entry);

struct SurveyResult {
    std::vector<SurveyEntry> entries; // in the order of the paths given
    std::vector<Clash> clashes;       // by first, then second: the first kMaxClashesListed pairs that clash
    std::size_t clashCount = 0;       // every pair that clashes, listed or not
    // Where the survey kept only the patches made for one firmware (SurveyOptions::madeFor): how many it left out.
    std::optional<std::size_t> notForThisFirmware;
    std::size_t count(Verdict verdict) const;
};

// What a survey may be given besides the paths and the image.
struct SurveyOptions {
    unsigned threads = 2; // the results do not depend on their number
    // Where given: set to the number of patches once they are found, and counted up as each is surveyed, from the
    // survey's threads; another thread may read both at any time (a window's progress).
    std::atomic<std::size_t>* total = nullptr;
    std::atomic<std::size_t>* done = nullptr;
    // Where given and set from another thread, the survey stops soon and throws SurveyCancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Where given, only the patches made for this firmware are kept (madeForImage), and the clashes among them.
    std::optional<Firmware> madeFor;
    // Surveyed after the files the paths stand for, each as a file given as it stands would be.
    std::vector<HeldPatch> held;
};

// What surveyPatches throws when its cancel flag was set.
struct SurveyCancelled {};

// Reads (as readPatchFile reads a patch), parses and checks every patch against the image [image, image + size),
// on up to `threads` threads (the results do not depend on their number). Never throws for a patch: what cannot
// be read is an Unreadable entry, its detail the reason readPatchFile gives. Throws std::bad_alloc only when the
// survey's own lists do not fit.
SurveyResult surveyPatches(const std::vector<std::filesystem::path>& paths, const std::uint8_t* image, std::size_t size,
                           unsigned threads = 2);
SurveyResult surveyPatches(const std::vector<std::filesystem::path>& paths, const std::uint8_t* image, std::size_t size,
                           const SurveyOptions& options);

// Whether a survey for one firmware keeps the patch: its header names that firmware, or a patch without one lies in
// a folder named after it. A path given as it stands that cannot be read is kept too: it is listed as unreadable,
// since what it holds cannot be known.
bool madeForImage(const SurveyEntry& entry, const Firmware& imageFirmware);

// "made for C60v27" when the patch's header names another model or firmware than the image's (imageFirmware, when
// the image's model is known); empty when it names the same one or none.
std::string madeForText(const SurveyEntry& entry, const std::optional<Firmware>& imageFirmware);

// For people: a line per patch (verdict, records, path; below it, indented, its header's title with "made for
// ..." where that applies, and the detail, or else the warnings), the clashes ("clash at ADDRESS: PATH_A and
// PATH_B", with " (and N more addresses)" after the address where there are more; past the listed ones "and N
// more clashes"), and a line of counts, the clashes' whole number among them (and where the survey was for one
// firmware, ", not for this firmware: N", the patches it left out). An unreadable patch's detail is its reason in
// English (unreadableInEnglish). LF line ends. Tabs and line ends in
// paths, titles and details are written as blanks.
void writeSurveyTable(const SurveyResult& result, ByteSink& out, const std::optional<Firmware>& imageFirmware = {});

// The table's last line, without its line end: "patches: N, applies: N, applied: N, partly-applied: N, conflict:
// N, refused: N, unreadable: N, clashes: N", the clashes' whole number among them.
std::string surveyCountsLine(const SurveyResult& result);

// For programs: "VERDICT<TAB>RECORDS<TAB>PATH<TAB>DETAIL<TAB>FIRMWARE<TAB>TITLE" per patch, then
// "clash<TAB>ADDRESS<TAB>PATH_A<TAB>PATH_B" per listed clash (with "<TAB>N" where the two clash at N more
// addresses), the address in upper-case hex of at least six digits, and "more-clashes<TAB>N" where N clashes are
// not listed. LF line ends. RECORDS is "-" for a refused or unreadable patch; DETAIL is empty where there is none;
// FIRMWARE is the one the header names ("C55v24"), empty without a header; TITLE is the header's (UTF-8), else
// the file's name. An unreadable patch's DETAIL is its reason in English (unreadableInEnglish). In every field a
// backslash, tab, CR and LF are written as \\, \t, \r and \n, so that each row names exactly one file.
void writeSurveyTsv(const SurveyResult& result, ByteSink& out);

// One field of a row as the survey writes it, for a table like its own: for people, a tab, CR and LF as blanks;
// for programs (TSV), a backslash, tab, CR and LF as \\, \t, \r and \n.
void appendTableText(std::string& out, std::string_view text);
void appendTsvText(std::string& out, std::string_view text);

} // namespace dravik::vkp
