#pragma once

// The folder walk of the collection's tools: the patch files that paths stand for. A file is one patch (whatever
// its name); a folder stands for every file under it, at any depth, whose name ends in ".vkp" in any letter case,
// in sorted path order (symbolic links to folders are not followed). A path names the patch as the caller gave it,
// joined with the names found under it.

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::vkp {

// Whether the file's name ends in ".vkp" in any letter case: the files that a folder stands for.
bool hasPatchFileName(const std::filesystem::path& path);

// The patch files the paths stand for, in the paths' order; a folder that cannot be listed comes as itself with
// the reason in unreadable.
struct FoundPatchFile {
    std::filesystem::path path;
    std::string unreadable;
    std::string unreadableInEnglish; // the same with its cause
    bool named = false;              // given as it stands, not found in a folder
};
std::vector<FoundPatchFile> findPatchFiles(const std::vector<std::filesystem::path>& paths);

} // namespace dravik::vkp
