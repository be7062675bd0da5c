#include "PatchReading.h"

#include "FileIdentity.h"
#include "PlatformError.h"

namespace dravik::flows {

ReadPatch readPatchForFlow(const std::filesystem::path& path)
{
    ReadPatch read;
    read.name = pathText(path);
    read.buffer = std::make_unique<std::string>();
    read.file = vkp::readPatchFile(path, *read.buffer, read.name);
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

} // namespace dravik::flows
