#pragma once

// Many patches joined into one that the flasher takes: every record of the patches chosen, in their order, in
// plain form ("ADDRESS: OLD NEW", the address after its patch's offsets, OLD as the image holds it when the record
// is written), so that nothing of one patch (a pragma, an offset) can reach the next.
//
// Every patch must fit the image on its own as check judges it: it applies, or some of its records are applied
// already and the rest apply. A patch that conflicts, is applied already, is refused by the parser or holds no
// records does not fit; it refuses the bundle, unless those are to be skipped. A patch that cannot be read always
// refuses it. Two patches that leave different bytes at the same address (a clash) refuse it always: the result
// would depend on their order.
//
// Applying the bundle to the image gives the bytes that applying each patch in turn gives.

#include "PatchClassification.h"
#include "PatchFolders.h"
#include "PatchHeader.h"
#include "VkpCheck.h"
#include "VkpParser.h"
#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::vkp {

// One patch as read for a bundle.
struct BundleSource {
    std::filesystem::path path;
    PatchHeader header;
    ParseResult parsed;
    std::string unreadable;          // why the file cannot be read; empty when it was read and parsed
    std::string unreadableInEnglish; // the same in English with its cause, as the command line says it
    bool named = false;              // the path was given as it stands, not found in a folder
};

// Reads and parses every patch the paths stand for (files, or folders as the survey searches them), each as
// readPatchFile reads it. Never throws for a patch: what cannot be read comes with the reason.
std::vector<BundleSource> readBundleSources(const std::vector<std::filesystem::path>& paths);

// A source that names the same file as an earlier one, by any route (another spelling, "./", a link, a hard link).
struct RepeatedSource {
    std::filesystem::path path;   // as given, left out
    std::filesystem::path sameAs; // the earlier source's path, kept
};

// Leaves out of sources every one that names the same file as an earlier one (os::isSameFile), so that a file named
// twice is joined once; returns those left out, in order. What cannot be read is never the same as anything.
std::vector<RepeatedSource> leaveOutRepeatedSources(std::vector<BundleSource>& sources);

// A patch that does not fit the image, and why.
struct BundleMisfit {
    std::size_t source = 0;              // index into the sources
    Verdict verdict = Verdict::Conflict; // Conflict, Applied, Refused or Unreadable
    std::string detail;                  // "LINE:COLUMN: message", the first conflict's line, or the reason
};

// Two patches of the bundle that leave different bytes at one address (the lowest such).
struct BundleClash {
    std::uint32_t address = 0;
    std::size_t first = 0; // indices into the sources, first < second
    std::size_t second = 0;
};

struct BundleOptions {
    bool skipMisfits = false;         // leave out the patches that do not fit (never those that cannot be read)
    std::string imageName;            // UTF-8, named in the header
    std::string modelLine;            // the image's model line ("; C55, v24"), or the warning that it is unknown
    std::optional<Firmware> firmware; // the image's, when known: the bundle's first line names it
};

struct Bundle {
    std::vector<BundleMisfit> misfits; // in the sources' order
    std::vector<BundleClash> clashes;  // by first, then second
    std::vector<std::size_t> included; // the sources whose records the bundle holds, in order
    Patch patch;                       // the bundle's records, in order
    std::vector<std::uint8_t> patched; // the image with the bundle applied
    std::string text;                  // the bundle's .vkp: Windows-1251, CR LF; empty when refused
    bool skipMisfits = false;

    // Nothing stands in the way: no clash, nothing unreadable, every misfit skipped, and something left to join.
    bool written() const { return !text.empty(); }
    bool hasUnreadable() const;
};

// The bundle of the sources on the image [image, image + size). The sources must outlive nothing: the bundle
// holds copies of what it needs.
Bundle makeBundle(const std::vector<BundleSource>& sources, const std::uint8_t* image, std::size_t size,
                  const BundleOptions& options);

// "conflict", "applied already", "refused", "unreadable", followed by ": DETAIL" where there is one: why a
// patch does not fit, as the command line and the window say it.
std::string misfitText(const BundleMisfit& misfit);

} // namespace dravik::vkp
