/*
 * Adds the default extension to a typed name unless the name is empty, exists or already has one:
 * "out" with "vkp" becomes "out.vkp".
 */
#include "FileDialogs.h"

#include <system_error>

namespace dravik {

std::filesystem::path completeDialogName(const std::filesystem::path& typed, std::string_view defaultExtension)
{
    std::error_code error;
    // Where existence cannot be checked, exists gives false, so the name is completed.
    if (typed.empty() || defaultExtension.empty() || std::filesystem::exists(typed, error) || typed.has_extension())
        return typed;
    std::filesystem::path completed = typed;
    completed += ".";
    completed += std::string(defaultExtension);
    return completed;
}

} // namespace dravik
