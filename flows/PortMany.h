#pragma once

// Porting a collection of patches to one image in one run: the patches under the paths given (found as a survey
// finds them), each matched with the fullflash of the firmware it is made for (a FROM) and ported to IMAGE
// through the one port flow, IMAGE and every FROM read once for all of them.
//
// What comes of each patch: one that applies to IMAGE as it stands fits, and is kept as it is; one that IMAGE
// holds already is applied; any other goes to the porter, with the FROM whose model line names the firmware the
// patch is made for (its header's, else a folder's on its path named like C55v24), or without FROM where none
// does; it is ported, or not ported with the porter's reasons. One that has errors or no record is refused, and
// one that cannot be read is unreadable.

#include "FullflashImage.h"
#include "PatchHeader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::flows {

// The rooms' own types that the port's flow hands on.
using vkp::Firmware;
using vkp::PatchHeader;

enum class ManyPortVerdict : std::uint8_t { Ported, Fits, Applied, NotPorted, Refused, Unreadable };
inline constexpr std::size_t kManyPortVerdictCount = 6;

// "ported", "fits", "applied", "not-ported", "refused", "unreadable".
std::string_view manyPortVerdictName(ManyPortVerdict verdict);

// A patch to port and the place of its result below the output folder.
struct PortTarget {
    std::filesystem::path path;     // as the survey names it: the path given, joined with the names found under it
    std::filesystem::path relative; // below a folder given, the names found under it; for a file given, its name
    std::string unreadable;         // a folder that cannot be listed: why (the entry is that folder)
};

// The patches the paths stand for, in the survey's order, each with its place below outputFolder. A file that a
// folder's walk finds inside outputFolder, where that folder lies below the one walked, is left out: what an
// earlier port wrote there is no input. A file named twice (the same path once links and ".." are resolved) is
// kept once, where it is first named. A path given is kept as it stands, wherever it lies.
std::vector<PortTarget> findPortTargets(const std::vector<std::filesystem::path>& paths,
                                        const std::optional<std::filesystem::path>& outputFolder);

// What came of one patch.
struct ManyPortEntry {
    std::filesystem::path path;
    std::filesystem::path relative;
    ManyPortVerdict verdict = ManyPortVerdict::Unreadable;
    std::size_t records = 0; // 0 for a refused or unreadable patch
    // NotPorted: the report's line of the first record that cannot be ported ("ADDRESS (line N): not ported:
    // ..."), or why the patch does not fit its FROM. Refused: the first error, "LINE:COLUMN: message", or
    // kNoRecordsText. Unreadable: the reason. Empty otherwise.
    std::string detail;
    PatchHeader header;
    std::optional<Firmware> madeFor; // the firmware the patch is made for, by its header or its folder
    // Where the porter ran (ported, not ported, or found applied where it would be ported to): the FROM it ran
    // with, or none, and then why in withoutFrom ("no FROM is C55v24", "the patch names no firmware"; empty when
    // no FROM was given at all).
    bool throughPorter = false;
    std::optional<std::filesystem::path> from;
    std::string withoutFrom;
    std::vector<std::string> warnings; // the parser's, "FILE:LINE:COLUMN: warning: ..."
    std::string report;                // the porter's report (UTF-8, LF line ends); empty where it did not run
    std::string text;                  // Fits: the patch's bytes as read; Ported: the ported patch; else empty
};

// A FROM that is not used, and why: "FROM PATH: ..." (UTF-8).
struct ManyPortResult {
    std::vector<std::string> notes;
};

// Ports every target to image (read from imagePath, which names it in the ported patches' credit line), with the
// FROM files (a folder stands for every file at any depth whose name ends in .bin or .fls in any letter case, in
// sorted order). Each FROM is read once and identified by its model line; one of unknown model, of a firmware that
// an earlier FROM has, or larger than kLargestImage is not used, and a note says so. The patches are read
// first, each once, so that only the FROMs some patch is made for are kept in memory.
//
// The patches are ported on two threads (the results do not depend on it); each is called from the calling thread
// for every target in turn, as soon as its port and those before it are done, with what came of it (it may move
// from the entry). When it returns false, or throws, the targets after it are not handed to it, and portMany
// returns (or rethrows) once the port in progress on the other thread has ended. Throws PlatformError when a FROM
// cannot be read (or a folder of them listed), before any patch is ported; what cannot be read of a patch is an
// Unreadable entry. Where given, noted is called with each of the result's notes as soon as the FROMs are read,
// before any patch is ported, so that a run that ends early has said them.
ManyPortResult portMany(const std::vector<PortTarget>& targets, const FullflashImage& image,
                        const std::filesystem::path& imagePath, const std::vector<std::filesystem::path>& fromPaths,
                        const std::function<bool(ManyPortEntry& entry)>& each,
                        const std::function<void(const std::string& note)>& noted = {});

// The rules of a folder that a port writes into, for every front end alike.
//
// Why writing the targets into folder (each at folder / relative) would replace a file the port reads (a target,
// or one of otherInputs: IMAGE, the FROMs), by any route (another spelling, a link, a hard link), or write two
// targets to one file, or why the further output `report` is an input or one of those files: the first such
// reason, naming both; empty when there is none. Only a file that exists can be an input, and one file has one
// name once links are resolved unless it has several links: the names are compared where they can be the same
// file, not every output with every input.
std::string portOutputConflict(const std::vector<PortTarget>& targets, const std::filesystem::path& folder,
                               const std::vector<std::filesystem::path>& otherInputs,
                               const std::optional<std::filesystem::path>& report = std::nullopt);

// Writes what fits or is ported (entry.text) to folder / entry.relative, making the folders on the way, the file
// replaced whole or not at all; returns its path. Throws PlatformError when a folder cannot be made ("cannot
// create" with its path) or the file cannot be written.
std::filesystem::path writePortedEntry(const ManyPortEntry& entry, const std::filesystem::path& folder);

} // namespace dravik::flows
