#pragma once

// A patch file read for a flow, and the one rule for an output that would replace one of a flow's inputs.

#include "PatchFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravik::flows {

// What a patch file is to a flow that judges it against an image. A patch without records (an entry-point list, a
// relocation table) is refused by every such flow, and shown as what it is, nothing, by show.
enum class PatchStanding { Usable, WithoutRecords, Refused, Unreadable };

struct ReadPatch {
    std::string name;                    // the path as the messages write it
    std::unique_ptr<std::string> buffer; // holds file.text
    vkp::PatchFile file;
    PatchStanding standing = PatchStanding::Unreadable;

    const vkp::Patch& patch() const { return file.parsed.patch; }
};

// Reads and parses the patch at path, as readPatchFile does. Never throws for the file (std::bad_alloc aside): what
// cannot be read is Unreadable, with file.unreadableInEnglish the reason; Refused and WithoutRecords come with
// vkp::refusalLines(file) as their reasons.
ReadPatch readPatchForFlow(const std::filesystem::path& path);

// The input that output names, by any route (a link, a hard link, another spelling, a name not made yet), or
// nothing: a flow never writes over one of its own inputs, so that a backup is never lost to its own patch.
std::optional<std::filesystem::path> inputNamedBy(const std::filesystem::path& output,
                                                  const std::vector<std::filesystem::path>& inputs);

// The path made absolute, with links and ".." resolved as far as it exists; the path itself where even that fails.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Where inner lies below outer, both resolved (resolvedPath): the names between them; nothing when it does not, or
// is outer itself.
std::optional<std::filesystem::path> placeBelow(const std::filesystem::path& inner, const std::filesystem::path& outer);

} // namespace dravik::flows
