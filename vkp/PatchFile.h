#pragma once

// A patch file read and parsed: the one way the command line, the Patch check window, the survey and the bundle
// read a patch, so that each shows the same reasons for the same file.

#include "VkpParser.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

struct PatchFile {
    std::string_view text; // the file's bytes, held in the buffer given to readPatchFile; empty when unreadable
    ParseResult parsed;    // what the parser makes of text; nothing when unreadable
    // Why the file cannot be read, the platform's message with the path: it cannot be opened (missing,
    // unreadable, or not a regular file: a folder, a FIFO, a device), it is too large (its size does not fit a
    // signed 32-bit count, as an image's must), there is no memory for it, or the read fails. Empty when the file
    // was read.
    std::string unreadable;
    // The same in English with its cause, as the command line's patch commands say it ("cannot open a.vkp: No such
    // file or directory"). Empty when the file was read.
    std::string unreadableInEnglish;

    bool readable() const { return unreadable.empty(); }
    // Read, without errors and with at least one record: what check, apply, revert and port take.
    bool usable() const;
};

// Reads the file at path whole into buffer (which a caller that reads many files keeps from file to file, so
// that it grows only for the largest) and parses it, the diagnostics naming it fileName (see parsePatch). The
// file is opened without waiting and checked once open, so that a FIFO or a folder put under a listed name is
// unreadable at once and a name that changes meanwhile cannot make it read something else. Never throws for the
// file: what cannot be read is told in unreadable. Throws std::bad_alloc when the parse does not fit in memory.
PatchFile readPatchFile(const std::filesystem::path& path, std::string& buffer, std::string_view fileName = {});

// A patch that is no file, read from its text as readPatchFile reads a file's (text must outlive the result).
PatchFile patchFromText(std::string_view text, std::string_view fileName = {});

// Why a readable patch is refused, a line each, as every front end shows it before refusedText: its errors
// ("FILE:LINE:COLUMN: error: message"), or where it has none and no record either, "FILE: error: " and
// kNoRecordsText. Empty for a usable patch.
std::vector<std::string> refusalLines(const PatchFile& patch);

// "the patch FILE is refused": the last word on a refused patch.
std::string refusedText(std::string_view fileName);

} // namespace dravik::vkp
