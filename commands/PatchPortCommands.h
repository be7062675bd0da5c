#pragma once

// Porting a patch from the Patch check window: a patch in conflict with the open image, made for another
// firmware, is made for this one, by the flow `dravik-patch port` runs. The window asks whether to port with FROM
// (the fullflash the patch was made for) or without it, then for FROM; the port runs off the window's thread with
// its progress and a cancel; the window shows the report, and on success asks where to save the ported patch,
// which then joins the table.

#include "FileDialogs.h"
#include "FormLayout.h"
#include "MessageBox.h"
#include "PatchCheckCommands.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

namespace flows {
struct PortFlowResult;
} // namespace flows

// The port buttons of the Patch check window, left of apply to a copy. The report is shown in a window like a patch's
// record checks (patch_check_window::kRecordChecksFrame).
namespace patch_port_window {
inline constexpr ControlLayout kPortButton{
    "port\xE2\x80\xA6", patch_check_window::placeIn(patch_check_window::kPortPlace, patch_check_window::kWidth,
                                                    patch_check_window::kHeight)};
// "port all…", left of port.
inline constexpr ControlLayout kPortAllButton{
    "port all\xE2\x80\xA6", patch_check_window::placeIn(patch_check_window::kPortAllPlace, patch_check_window::kWidth,
                                                        patch_check_window::kHeight)};
// "save ported…", left of the survey's cancel button.
inline constexpr ControlLayout kSavePortedButton{
    "save ported\xE2\x80\xA6", patch_check_window::placeIn(patch_check_window::kSavePortedPlace,
                                                           patch_check_window::kWidth, patch_check_window::kHeight)};
} // namespace patch_port_window

// The report window's caption: this, then the row's name.
inline constexpr std::string_view kPortCaption = "Port: ";
inline constexpr std::string_view kChoosePatchToPortText = "Choose a patch in the table first: the one to port.";
inline constexpr std::string_view kOnlyConflictsPortText =
    "Only a patch in conflict with the image is ported: this one ";
inline constexpr std::string_view kPortWouldReplaceInputText =
    ": the ported patch is not saved over the patch, the image or FROM.";
inline constexpr std::string_view kPortImageChangedText =
    "Another image was opened while the port ran: nothing was saved. Port the patch again for the open image.";
inline constexpr std::string_view kPortCheckAndBackupText =
    "Check the ported patch before you flash it (double-click its row), and keep a backup of the phone.";
// The open dialog of FROM: a fullflash, no extension added. The save dialog of the ported patch, which asks before
// it replaces a file.
inline constexpr FileDialogSettings kPortFromDialogSettings = {
    {{{"Fullflash (*.bin)", "*.bin"}, {"Martech Fullflash (*.fls)", "*.fls"}, {"all Files (*.*)", "*.*"}}}, ""};
inline constexpr FileDialogSettings kPortSaveDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, "vkp", true};

// "port all…": every patch in conflict with the image ported in one run, as `dravik-patch port --into` ports them.
inline constexpr std::string_view kPortAllCaption = "Port all";
inline constexpr std::string_view kNothingToPortText =
    "No patch in the table is in conflict with the image: there is nothing to port.";
inline constexpr std::string_view kPortAllFromDialogTitle =
    "FROM: the fullflashes of the firmwares the patches were made for";
inline constexpr std::string_view kSavePortedFolderDialogTitle = "The folder for the ported patches";
inline constexpr std::string_view kNothingPortedToSaveText =
    "The table holds no ported patch that is not saved: \"port all\xE2\x80\xA6\" makes them.";

// The question before a port: with FROM (Yes), without it (No), or not at all (Cancel). made for is the firmware
// the patch's header names, empty where it names none.
std::string portFromQuestionText(std::string_view patchName, std::string_view madeFor);
// The FROM dialog's title: "FROM: the fullflash of C55v24, which the patch was made for".
std::string portFromDialogTitle(std::string_view madeFor);
// The ported patch's name offered: NAME-for-C55v25.vkp (NAME-ported.vkp for an image of an unknown model) in the
// folder of the image.
std::filesystem::path portedPatchName(const std::filesystem::path& patch, const std::filesystem::path& image,
                                      std::string_view imageFirmware);

// What the port needs of a window system, besides message boxes and questions.
class PatchPortView : public MessageBoxes, public QuestionBoxes {
public:
    // The open dialog for FROM (kPortFromDialogSettings) with the title given, opening in the folder given: the
    // confirmed path, or nothing when cancelled.
    virtual std::optional<std::filesystem::path> runPortFromDialog(const std::string& title,
                                                                   const std::filesystem::path& folder) = 0;
    // The save dialog of the ported patch (kPortSaveDialogSettings), offering the name suggested in its folder, and
    // asking before it replaces a file: the confirmed path, or nothing.
    virtual std::optional<std::filesystem::path> runPortSaveDialog(const std::filesystem::path& suggested) = 0;
    // Shows the report (UTF-8, LF line ends) in a window of its own with the caption given, and brings it to
    // the front.
    virtual void showPortReport(const std::string& caption, const std::string& text) = 0;
    // The port runs on a thread of its own. Between these two calls the view calls PatchPortCommands::pollPort()
    // from its event loop every kSurveyPollMilliseconds.
    virtual void startPortPolling() = 0;
    virtual void stopPortPolling() = 0;
    // The Patch check window's progress line and whether its cancel button can be pressed, as for a survey.
    virtual void showPortProgress(const std::string& text, bool cancellable) = 0;
    // The open dialog of port all's FROM files (kPortFromDialogSettings, title kPortAllFromDialogTitle), in which
    // several files can be chosen, opening in the folder given: the confirmed paths, or nothing when cancelled.
    // The folder dialog of "save ported…" (title kSavePortedFolderDialogTitle): the folder chosen, or nothing.
    // A view whose window has no port all button keeps these, which choose nothing.
    virtual std::optional<std::vector<std::filesystem::path>> runPortAllFromDialog(const std::filesystem::path&)
    {
        return std::nullopt;
    }
    virtual std::optional<std::filesystem::path> runSavePortedFolderDialog(const std::filesystem::path&)
    {
        return std::nullopt;
    }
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
WindowPort presentPort(const flows::PortFlowResult& port, const std::optional<std::filesystem::path>& from);

// The question before port all: with FROM files (Yes), without them (No), or not at all (Cancel).
std::string portAllQuestionText(std::size_t patches);
// "ported N of M", "port all done: N of M ported", "port all cancelled after N of M".
std::string portAllProgressText(std::size_t done, std::size_t total, std::size_t ported, bool finished, bool cancelled);

// "porting: N of M records located", "port done", "port cancelled".
std::string portProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled);

class PatchPortCommands {
public:
    PatchPortCommands(PatchCheckCommands& checks, PatchPortView& view);
    PatchPortCommands(const PatchPortCommands&) = delete;
    PatchPortCommands& operator=(const PatchPortCommands&) = delete;
    // Cancels a port still running and waits for its thread.
    ~PatchPortCommands();

    // The port button with the row (of the report's rows) selected (nothing selected: a box says to choose one).
    // Asks whether to port with FROM, then for FROM, and starts the port on a thread of its own (one still running
    // is cancelled first); what it throws is shown in the general error display.
    void portRow(std::optional<std::size_t> row);
    // Called by the view while it polls: the progress, and once the port is over its report; a port that made the
    // patch asks where to save it (beside the image), writes it, says so in the report and adds it to the Patch
    // check's table. A port of an image that is no longer the open one is dropped, and the report says so.
    void pollPort();
    // "port all…": every row in conflict (none: a box says so). Asks whether to port with FROM files, then for
    // them (each matched to the patches by its model line), and starts the port of them all on a thread of its own
    // (a port still running is cancelled first); the progress says how many are done. Once it is over, the report
    // names each patch and what came of it (why it was not ported), the ported patches join the table as rows held
    // there, no files yet (PatchCheckCommands::holdPorted), and each row taken says in its detail what came of it.
    // A cancelled port all, or one of an image no longer open, adds nothing.
    void portAll();
    // "save ported…": the folder dialog, then every ported patch the table holds written there as `dravik-patch
    // port --into` writes them, below it at the place port all found it (refused where that would replace an
    // input, one question before files there are replaced), a box saying how many were written where; the rows are
    // those files from then on. Nothing held: a box says so.
    void savePorted();
    // The cancel button: the port stops soon.
    void cancelPort();
    // Waits for a running port and takes its result as pollPort() would (for tests).
    void waitForPort();
    bool portRunning() const { return m_port != nullptr || m_portAll != nullptr; }

    struct RunningPort;
    struct RunningPortAll;

private:
    bool takePort(bool wait);
    bool takePortAll(bool wait);
    void stopRunning();
    void showBox(std::string_view text, MessageIcon icon);

    PatchCheckCommands& m_checks;
    PatchPortView& m_view;
    std::unique_ptr<RunningPort> m_port;
    std::unique_ptr<RunningPortAll> m_portAll;
};

} // namespace dravik
