#pragma once

// The survey in the window: patches dropped on the main window or chosen through the listing memo's context menu
// are checked against the image last opened, and the result is shown in the "Patch check" window.

#include "FileDialogs.h"
#include "FormLayout.h"
#include "MessageBox.h"
#include "PatchBundling.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class MainWindowCommands;

inline constexpr std::string_view kPatchCheckCaption = "Patch check";
inline constexpr std::string_view kCheckPatchesMenuEntry = "Check patches\xE2\x80\xA6";
inline constexpr std::string_view kOpenImageFirstText =
    "Open a Fubu first: the patches are checked against the image that is open.";
// The multiple-choice open dialog of "Check patches…"; it adds no extension.
inline constexpr FileDialogSettings kCheckPatchesDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, ""};

// The save dialog of "apply to a copy…": the patched image.
inline constexpr FileDialogSettings kPatchedCopyDialogSettings = {
    {{{"Fullflash (*.bin)", "*.bin"}, {"Martech Fullflash (*.fls)", "*.fls"}, {"all Files (*.*)", "*.*"}}}, "bin"};

// The Patch check window as designed (see FormLayout.h for the units): the table of patches, the clashes below
// it, the copy button under both; and the window of one patch's record checks.
namespace patch_check_window {
inline constexpr FormFrame kFrame{"Patch check", {260, 160}, 720, 452};
inline constexpr ControlLayout kTable{"", {8, 8, 704, 280}};
inline constexpr ControlLayout kClashesLabel{
    "Clashes (both patches write different bytes at one address):", {8, 296, 400, 16}, LayoutCursor::Arrow, false};
inline constexpr ControlLayout kClashes{"", {8, 314, 704, 66}};
inline constexpr ControlLayout kCopyButton{"copy", {615, 420, 97, 25}};
// While a survey runs: how far it is, and the button that stops it.
inline constexpr ControlLayout kProgressLabel{"", {8, 392, 596, 16}, LayoutCursor::Arrow, false};
inline constexpr ControlLayout kCancelButton{"cancel", {615, 388, 97, 25}};
// The chosen patches (the ticked rows) joined into one patch, saved; or applied to a copy of the image.
inline constexpr ControlLayout kApplyToCopyButton{"apply to a copy\xE2\x80\xA6", {351, 420, 126, 25}};
inline constexpr ControlLayout kSaveBundleButton{"save as one patch\xE2\x80\xA6", {483, 420, 126, 25}};
// The table's columns, in order, and their widths; the first holds each row's check box.
inline constexpr std::array<const char*, 6> kColumnHeadings{"patch",  "verdict", "records",
                                                            "detail", "title",   "firmware"};
inline constexpr std::array<int, 6> kColumnWidths{160, 85, 52, 135, 170, 90};
// A patch's record checks: its caption is kPatchCheckCaption, ": " and the row's name.
inline constexpr FormFrame kRecordChecksFrame{"", {300, 200}, 640, 360};
inline constexpr ControlLayout kRecordChecksText{"", {0, 0, 640, 360}};
} // namespace patch_check_window

// One patch's row: texts in UTF-8, the verdict's colour as 0xRRGGBB.
struct PatchCheckRow {
    std::string name;    // the path, relative to the deepest folder that holds all the paths given
    std::string verdict; // the survey's verdict name: "applies", "applied", "partly-applied", ...
    std::string records; // the number of records, "-" for a refused or unreadable patch
    std::string detail;  // the refusal, the first conflict or the reason it is unreadable; empty otherwise
    std::uint32_t verdictRgb = 0;
    std::string title;      // the header's title (English where given), else the file's name
    std::string firmware;   // the header's firmware ("C55v24"), "made for C60v27" when not the image's; or empty
    bool choosable = false; // it applies, or partly: it can be joined
    bool chosen = false;    // ticked: at first every row that can be joined
};

struct PatchCheckReport {
    std::vector<PatchCheckRow> rows;
    // "ADDRESS: NAME_A and NAME_B" (with " (and N more addresses)" after the address where there are), the first
    // vkp::kMaxClashesListed pairs; then "and N more clashes" where there are more.
    std::vector<std::string> clashes;
    // The survey's table for people, with the full paths, the clashes and the counts; CR LF line ends.
    std::string tableText;
    std::filesystem::path image;                   // the image surveyed against
    std::vector<std::filesystem::path> patchPaths; // one per row
};

// What the Patch check needs of a window system, besides message boxes.
class PatchCheckView : public MessageBoxes {
public:
    // The open dialog of "Check patches…" (kCheckPatchesDialogSettings), owned by the main window, in which
    // several files can be chosen: the confirmed paths, or nothing when the user cancelled.
    virtual std::optional<std::vector<std::filesystem::path>> runCheckPatchesDialog() = 0;
    // Shows the Patch check window with the report, replacing what it showed, and brings it to the front.
    virtual void showPatchCheck(const PatchCheckReport& report) = 0;
    // Shows one patch's record checks (LF line ends) in a window of their own with the caption given.
    virtual void showRecordChecks(const std::string& caption, const std::string& text) = 0;
    // Puts text (UTF-8, CR LF line ends) on the clipboard.
    virtual void putTextOnClipboard(const std::string& text) = 0;
    // The survey runs on a thread of its own. Between these two calls the view calls
    // PatchCheckCommands::pollSurvey() from its event loop every kSurveyPollMilliseconds.
    virtual void startSurveyPolling() = 0;
    virtual void stopSurveyPolling() = 0;
    // The Patch check window's progress line, and whether its cancel button can be pressed (only while a survey
    // runs). Shows the window.
    virtual void showSurveyProgress(const std::string& text, bool cancellable) = 0;
    // The save dialog of "save as one patch…" (the one of save vkp: kSaveListingDialogSettings) and the one of
    // "apply to a copy…" (kPatchedCopyDialogSettings), offering the name suggested: the confirmed name,
    // completed by completeDialogName, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) = 0;
    virtual std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested) = 0;
};

inline constexpr int kSurveyPollMilliseconds = 100;

// The Patch check's handlers. Each runs on the GUI thread and shows what it throws (the image that can no longer
// be read, memory that runs out) in the general error display. The survey itself runs on a thread of its own, so
// the windows stay responsive however many patches it reads: the view polls it, the window shows how far it is
// and can cancel it.
class PatchCheckCommands {
public:
    PatchCheckCommands(MainWindowCommands& mainWindow, PatchCheckView& view);
    PatchCheckCommands(const PatchCheckCommands&) = delete;
    PatchCheckCommands& operator=(const PatchCheckCommands&) = delete;
    // Cancels a survey still running and waits for its thread.
    ~PatchCheckCommands();

    // Files dropped on the main window. Ignored while the open command runs (input is held). Folders and files
    // named *.vkp (any letter case) are surveyed, when every path dropped is one; else a single file is opened
    // as an image, as the open button does after its dialog; other drops (several files, not all patches) are
    // ignored.
    void dropFiles(const std::vector<std::filesystem::path>& paths);
    // "Check patches…": the dialog, then the survey of the chosen files.
    void checkPatchesFromDialog();
    // Starts the survey of the paths against the image last opened (a survey still running is cancelled first)
    // and shows the Patch check window with its progress; the report it showed stays until the new one replaces
    // it (a cancelled survey replaces nothing). Without an open image, says in a box that one
    // must be opened first.
    void checkPatches(const std::vector<std::filesystem::path>& paths);
    // Called by the view while it polls: shows the progress ("N of M patches read"), and once the survey is over
    // its report (or the error that ended it, or "cancelled"), and stops the polling.
    void pollSurvey();
    // The cancel button: the survey stops soon, and the window says so at the next poll.
    void cancelSurvey();
    // Waits for a running survey and takes its result as pollSurvey() would (for tests, and for a view that
    // must finish before it goes).
    void waitForSurvey();
    bool surveyRunning() const { return m_survey != nullptr; }

    // The Patch check window's copy button: its table on the clipboard.
    void copyReport();
    // A double click on row index of the Patch check window: that patch's record checks.
    void showRecordChecks(std::size_t row);
    // A row's check box ticked or cleared; a row that cannot be joined stays unticked.
    void setChosen(std::size_t row, bool chosen);
    // "save as one patch…": the ticked patches joined (see PatchBundling.h); a misfit or a clash says so in a
    // box and writes nothing; else the save dialog, and the bundle written to the name confirmed.
    void saveBundle();
    // "apply to a copy…": the same bundle, then the dialog for the patched image's name (never the open image
    // itself, nor a patch: refused with a box); writes the copy and its undo patch NAME-undo.vkp beside it, then
    // says in a box what it wrote.
    void applyToCopy();

    const PatchCheckReport& report() const { return m_report; }

    struct RunningSurvey;

private:
    // Takes the finished survey's result; false while it still runs.
    bool takeSurvey(bool wait);
    std::optional<ChosenBundle> chosenBundle();
    // A box captioned "Patch check".
    void showBox(std::string_view text, MessageIcon icon);

    MainWindowCommands& m_mainWindow;
    PatchCheckView& m_view;
    PatchCheckReport m_report;
    std::unique_ptr<RunningSurvey> m_survey;
};

// The survey's progress line: "checking patches: N of M read", "N patches checked", "cancelled after N of M
// patches".
std::string surveyProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled);

// Whether a dropped path is one for the survey: a folder, or a file named *.vkp in any letter case.
bool isPatchPath(const std::filesystem::path& path);

// The survey of paths against the image file, as the Patch check window shows it, with the survey's progress
// counters and cancel flag (see vkp::SurveyOptions). Throws PlatformError when the image cannot be read and
// vkp::SurveyCancelled when cancelled.
PatchCheckReport surveyForPatchCheck(const std::filesystem::path& image,
                                     const std::vector<std::filesystem::path>& paths, std::atomic<std::size_t>& total,
                                     std::atomic<std::size_t>& done, const std::atomic<bool>& cancel);

// What `dravik-patch check PATCH IMAGE` says of one patch (LF line ends): its warnings and a line per record with
// the counts and the verdict, or its errors when it is refused, or why it cannot be read. Throws PlatformError
// when the image cannot be read.
std::string recordChecksText(const std::filesystem::path& image, const std::filesystem::path& patch);

} // namespace dravik
