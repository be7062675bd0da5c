/*
 * Builds PatchFile values from a file or from text, and turns a readable one's parse result into
 * the lines that explain its refusal.
 */
#include "PatchFile.h"

#include "ImageFile.h"
#include "PlatformError.h"

namespace dravik::vkp {

bool PatchFile::usable() const { return readable() && parsed.ok() && parsed.patch.size() > 0; }

PatchFile readPatchFile(const std::filesystem::path& path, std::string& buffer, std::string_view fileName)
{
    PatchFile file;
    try {
        file.text = os::readTextFile(path, buffer);
    } catch (const PlatformError& error) {
        file.unreadable = error.what();
        file.unreadableInEnglish = error.english();
        return file;
    }
    file.parsed = parsePatch(file.text, fileName);
    return file;
}

PatchFile patchFromText(std::string_view text, std::string_view fileName)
{
    PatchFile file;
    file.text = text;
    file.parsed = parsePatch(file.text, fileName);
    return file;
}

std::vector<std::string> refusalLines(const PatchFile& patch)
{
    // Errors are looked at before the record count, so a patch with errors shows them rather than
    // the no-records line; an unreadable one gets no lines here.
    if (!patch.readable())
        return {};
    if (!patch.parsed.ok())
        return errorLines(patch.parsed);
    if (patch.parsed.patch.size() == 0)
        return {patch.parsed.fileName + ": error: " + kNoRecordsText};
    return {};
}

std::string refusedText(std::string_view fileName) { return "the patch " + std::string(fileName) + " is refused"; }

} // namespace dravik::vkp
