/*
 * Turns the paths a tool was given into a flat list of patch files without throwing. A path that
 * is not a folder is kept as named, whatever its name. A folder is walked at any depth for names
 * ending in .vkp, and each given folder's findings are sorted by path. A folder that cannot be
 * opened, or whose listing stops with an error, is added as an unreadable entry with both reasons.
 */
#include "PatchFolders.h"

#include "PlatformError.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace dravik::vkp {

namespace fs = std::filesystem;

namespace {

// The folder that cannot be listed, and why.
FoundPatchFile unlistable(const fs::path& folder, const std::error_code& error)
{
    return {folder, messages::withPath(messages::kCannotOpen, folder),
            messages::cannotOpenInEnglish(folder, error.message()), true};
}

void listFolder(const fs::path& folder, std::vector<FoundPatchFile>& found)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        found.push_back(unlistable(folder, error));
        return;
    }
    // A failed step leaves its code in error, which is reported once after the loop.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code ignored;
        // is_directory follows links, so the symlink test keeps the walk from entering linked
        // folders and from looping through them.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            listFolder(entry.path(), found);
        else if (hasPatchFileName(entry.path()) && !entry.is_directory(ignored))
            found.push_back({entry.path(), {}, {}, false});
    }
    if (error)
        found.push_back(unlistable(folder, error));
}

} // namespace

bool hasPatchFileName(const fs::path& path)
{
    const fs::path file = path.filename(); // native() is a view into it
    const auto& name = file.native();
    if (name.size() < 4)
        return false;
    // Only ASCII letters are folded: "A.VkP" gives '.', 'v', 'k', 'p' and matches, and ".vkp"
    // alone matches too.
    const auto at = name.size() - 4;
    const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return name[at] == '.' && lower(name[at + 1]) == 'v' && lower(name[at + 2]) == 'k' && lower(name[at + 3]) == 'p';
}

std::vector<FoundPatchFile> findPatchFiles(const std::vector<fs::path>& paths)
{
    std::vector<FoundPatchFile> patches;
    for (const fs::path& path : paths) {
        std::error_code error;
        // A missing path, or one whose test fails, is also kept as a named file, and its error
        // code is dropped here.
        if (!fs::is_directory(path, error)) {
            patches.push_back({path, {}, {}, true});
            continue;
        }
        std::vector<FoundPatchFile> found;
        listFolder(path, found);
        // Each folder is sorted on its own, so the given paths keep their order between them.
        std::sort(found.begin(), found.end(),
                  [](const FoundPatchFile& a, const FoundPatchFile& b) { return a.path < b.path; });
        std::move(found.begin(), found.end(), std::back_inserter(patches));
    }
    return patches;
}

} // namespace dravik::vkp
