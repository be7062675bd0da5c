/*
 * Reads a patch file into a ReadPatch whose standing sorts it for the flows. Also provides the
 * path helpers that decide whether an output names an input, or where one path lies below a
 * folder. The patch's text is kept in a heap string held by unique_ptr, so its address does not
 * change when the ReadPatch is moved and file keeps pointing at it.
 */
#include "PatchReading.h"

#include "FileIdentity.h"
#include "PlatformError.h"

#include <system_error>

namespace dravik::flows {

namespace fs = std::filesystem;

ReadPatch readPatchForFlow(const std::filesystem::path& path)
{
    ReadPatch read;
    read.name = pathText(path);
    read.buffer = std::make_unique<std::string>();
    read.file = vkp::readPatchFile(path, *read.buffer, read.name);
    // The tests run from worst to best (unreadable, parse errors, no records), so each patch gets
    // exactly one standing.
    if (!read.file.readable())
        read.standing = PatchStanding::Unreadable;
    else if (!read.file.parsed.ok())
        read.standing = PatchStanding::Refused;
    else if (read.file.parsed.patch.empty())
        read.standing = PatchStanding::WithoutRecords;
    else
        read.standing = PatchStanding::Usable;
    return read;
}

std::optional<std::filesystem::path> inputNamedBy(const std::filesystem::path& output,
                                                  const std::vector<std::filesystem::path>& inputs)
{
    for (const std::filesystem::path& input : inputs) {
        if (os::namesSameTarget(output, input))
            return input;
    }
    return std::nullopt;
}

fs::path resolvedPath(const fs::path& path)
{
    std::error_code error;
    fs::path whole = fs::weakly_canonical(fs::absolute(path, error), error);
    // On any filesystem error the lexically normalised input is returned instead; it stays
    // relative if it was relative.
    return error ? path.lexically_normal() : whole;
}

std::optional<fs::path> placeBelow(const fs::path& inner, const fs::path& outer)
{
    const fs::path relative = resolvedPath(inner).lexically_relative(resolvedPath(outer));
    // Example: inner /a/b/c below outer /a gives b/c. Inner /a gives "." and inner /x gives ../x,
    // and both are refused.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return std::nullopt;
    return relative;
}

} // namespace dravik::flows
