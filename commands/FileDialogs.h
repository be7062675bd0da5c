#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace dravik {

// What a file dialog offers: its filters, the first one selected, the extension added to a typed name, and whether
// a save dialog asks before an existing file is replaced (the Patch check window's do; the main window's save vkp
// does not). The open dialog does not insist that the chosen file exists: the commands report what happens to
// the path.
struct FileDialogFilter {
    std::string_view description; // "Fullflash (*.bin)"
    std::string_view pattern;     // "*.bin"; "*.*" for all files
};

struct FileDialogSettings {
    std::array<FileDialogFilter, 3> filters;
    std::string_view defaultExtension; // without the dot
    bool confirmReplace = false;
};

inline constexpr FileDialogSettings kOpenImageDialogSettings = {
    {{{"Fullflash (*.bin)", "*.bin"}, {"Martech Fullflash (*.fls)", "*.fls"}, {"all Files (*.*)", "*.*"}}}, "bin"};
inline constexpr FileDialogSettings kSaveListingDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, "vkp"};

// The path that a name confirmed in a file dialog stands for. A name that exists (a file, a folder, a device) is
// taken as it stands; the default extension is added only to a name without an extension that does not exist.
std::filesystem::path completeDialogName(const std::filesystem::path& typed, std::string_view defaultExtension);

} // namespace dravik
