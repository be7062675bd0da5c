#pragma once

// Porting a patch from the Patch check window: a patch in conflict with the open image, made for another
// firmware, is made for this one, as `dravik-patch port` does. The window asks for FROM (the fullflash the
// patch was made for; Cancel ports without), shows the report, and on success asks where to save the ported
// patch.

#include "FileDialogs.h"
#include "FormLayout.h"
#include "MessageBox.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

namespace vkp {
struct PortFlowResult;
} // namespace vkp

class PatchCheckCommands;

// The port button of the Patch check window, left of copy. The report is shown in a window like a patch's record
// checks (patch_check_window::kRecordChecksFrame).
namespace patch_port_window {
inline constexpr ControlLayout kPortButton{"port\xE2\x80\xA6", {248, 420, 97, 25}};
} // namespace patch_port_window

// The report window's caption: this, then the row's name.
inline constexpr std::string_view kPortCaption = "Port: ";
inline constexpr std::string_view kChoosePatchToPortText = "Choose a patch in the table first: the one to port.";
inline constexpr std::string_view kOnlyConflictsPortText =
    "Only a patch in conflict with the image is ported: this one ";
inline constexpr std::string_view kPortWouldReplaceInputText =
    ": the ported patch is not saved over the patch, the image or FROM.";
// The open dialog of FROM: a fullflash, no extension added. The save dialog of the ported patch.
inline constexpr FileDialogSettings kPortFromDialogSettings = {
    {{{"Fullflash (*.bin)", "*.bin"}, {"Martech Fullflash (*.fls)", "*.fls"}, {"all Files (*.*)", "*.*"}}}, ""};
inline constexpr FileDialogSettings kPortSaveDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, "vkp"};

// What the port needs of a window system, besides message boxes.
class PatchPortView : public MessageBoxes {
public:
    // The open dialog for FROM (kPortFromDialogSettings): the confirmed path, or nothing when cancelled.
    virtual std::optional<std::filesystem::path> runPortFromDialog() = 0;
    // The save dialog of the ported patch (kPortSaveDialogSettings): the confirmed path, or nothing.
    virtual std::optional<std::filesystem::path> runPortSaveDialog() = 0;
    // Shows the report (UTF-8, LF line ends) in a window of its own with the caption given, and brings it to
    // the front.
    virtual void showPortReport(const std::string& caption, const std::string& text) = 0;
};

// A port as the window shows it: the report, and the ported patch's text when every record is ported.
struct WindowPort {
    std::string report;                    // UTF-8, LF line ends
    std::optional<std::string> portedText; // the .vkp to save
};

// Ports the patch file to the image, from FROM or without it, by the port flow `dravik-patch port` runs: what it
// makes of the files (a file that cannot be read, a refused patch, FROM that the patch does not fit, ...) is said
// in the report, as the command line says it.
WindowPort portForWindow(const std::filesystem::path& patch, const std::filesystem::path& image,
                         const std::optional<std::filesystem::path>& from);
// The window's report of a port flow's result, from FROM or without it.
WindowPort presentPort(const vkp::PortFlowResult& port, const std::optional<std::filesystem::path>& from);

class PatchPortCommands {
public:
    PatchPortCommands(PatchCheckCommands& checks, PatchPortView& view) : m_checks(checks), m_view(view) {}

    // The port button with the table's selected row (nothing selected: a box says to choose one). Each step
    // runs on the GUI thread; what it throws is shown in the general error display.
    void portRow(std::optional<std::size_t> row);

private:
    PatchCheckCommands& m_checks;
    PatchPortView& m_view;
};

} // namespace dravik
