#pragma once

// The survey in the window: patches dropped on the main window or chosen through the listing memo's context menu
// are checked against the image last opened, and the result is shown in the "Patch check" window.

#include "FileDialogs.h"
#include "FormLayout.h"
#include "MessageBox.h"
#include "PatchBundling.h"
#include "PortMany.h"
#include "Survey.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik {

class MainWindowCommands;

inline constexpr std::string_view kPatchCheckCaption = "Patch check";
inline constexpr std::string_view kCheckPatchesMenuEntry = "Check patches\xE2\x80\xA6";
inline constexpr std::string_view kOpenImageFirstText =
    "Open a Fubu first: the patches are checked against the image that is open.";
inline constexpr std::string_view kCheckFolderMenuEntry = "Check a folder of patches\xE2\x80\xA6";
inline constexpr std::string_view kReportNotCurrentText =
    "The patches are being checked against the open image: wait until the check is done.";
// The multiple-choice open dialog of "Check patches…"; it adds no extension.
inline constexpr FileDialogSettings kCheckPatchesDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, ""};

// The save dialog of "apply to a copy…": the patched image; of "save as one patch…": the bundle. Both ask before
// replacing a file.
inline constexpr FileDialogSettings kPatchedCopyDialogSettings = {
    {{{"Fullflash (*.bin)", "*.bin"}, {"Martech Fullflash (*.fls)", "*.fls"}, {"all Files (*.*)", "*.*"}}},
    "bin",
    true};
inline constexpr FileDialogSettings kSaveBundleDialogSettings = {
    {{{"v_Klay Patch (*.vkp)", "*.vkp"}, {"Text File (*.txt)", "*.txt"}, {"all Files (*.*)", "*.*"}}}, "vkp", true};

// The Patch check window as designed (see FormLayout.h for the units), at its first size; it can be made larger,
// or smaller down to kMinimumWidth by kMinimumHeight. From the top: the line naming the image checked, the filter
// (a verdict and a text) with the tick all and tick none buttons, the table of patches, the totals line, the
// clashes, the survey's progress with its cancel button, and the buttons. The table grows with the window; what
// lies below it keeps its distance from the bottom edge, and the buttons on the right their distance from the
// right edge.
namespace patch_check_window {
inline constexpr int kWidth = 760;
inline constexpr int kHeight = 520;
inline constexpr int kMinimumWidth = 600;
inline constexpr int kMinimumHeight = 400;
inline constexpr FormFrame kFrame{"Patch check", {240, 140}, kWidth, kHeight};

// A control's place in a window of any size: left and top below 0 count from the right and bottom edges; a width
// or height of 0 or less reaches that far short of the right or bottom edge.
struct Stretch {
    int left;
    int top;
    int width;
    int height;
};
constexpr LayoutRect placeIn(const Stretch& stretch, int width, int height)
{
    const int left = stretch.left < 0 ? width + stretch.left : stretch.left;
    const int top = stretch.top < 0 ? height + stretch.top : stretch.top;
    return {left, top, stretch.width > 0 ? stretch.width : width + stretch.width - left,
            stretch.height > 0 ? stretch.height : height + stretch.height - top};
}

inline constexpr Stretch kImageLinePlace{8, 8, -8, 16};
inline constexpr Stretch kVerdictFilterPlace{8, 30, 130, 22};
inline constexpr Stretch kTextFilterPlace{144, 30, 240, 22};
inline constexpr Stretch kTickAllPlace{-210, 28, 97, 25};
inline constexpr Stretch kTickNonePlace{-105, 28, 97, 25};
inline constexpr Stretch kTablePlace{8, 60, -8, -184};
inline constexpr Stretch kTotalsLinePlace{8, -178, -8, 16};
inline constexpr Stretch kClashesLabelPlace{8, -158, -8, 16};
inline constexpr Stretch kClashesPlace{8, -140, -8, 70};
inline constexpr Stretch kProgressLabelPlace{8, -62, -227, 16};
inline constexpr Stretch kSavePortedPlace{-211, -66, 97, 25};
inline constexpr Stretch kCancelPlace{-105, -66, 97, 25};
inline constexpr Stretch kPortAllPlace{-581, -33, 97, 25};
inline constexpr Stretch kPortPlace{-475, -33, 97, 25};
inline constexpr Stretch kApplyToCopyPlace{-369, -33, 126, 25};
inline constexpr Stretch kSaveBundlePlace{-237, -33, 126, 25};
inline constexpr Stretch kCopyPlace{-105, -33, 97, 25};

inline constexpr ControlLayout kImageLine{"", placeIn(kImageLinePlace, kWidth, kHeight), LayoutCursor::Arrow, false};
inline constexpr ControlLayout kVerdictFilter{"", placeIn(kVerdictFilterPlace, kWidth, kHeight)};
inline constexpr ControlLayout kTextFilter{"", placeIn(kTextFilterPlace, kWidth, kHeight)};
inline constexpr ControlLayout kTickAllButton{"tick all", placeIn(kTickAllPlace, kWidth, kHeight)};
inline constexpr ControlLayout kTickNoneButton{"tick none", placeIn(kTickNonePlace, kWidth, kHeight)};
inline constexpr ControlLayout kTable{"", placeIn(kTablePlace, kWidth, kHeight)};
inline constexpr ControlLayout kTotalsLine{"", placeIn(kTotalsLinePlace, kWidth, kHeight), LayoutCursor::Arrow, false};
inline constexpr ControlLayout kClashesLabel{
    "Clashes among the ticked patches (both write different bytes at one "
    "address):",
    placeIn(kClashesLabelPlace, kWidth, kHeight), LayoutCursor::Arrow, false};
// Its height holds a whole number of the form font's lines: a view shows kClashesLines lines, none cut.
inline constexpr ControlLayout kClashes{"", placeIn(kClashesPlace, kWidth, kHeight)};
inline constexpr int kClashesLines = 4;
inline constexpr ControlLayout kCopyButton{"copy", placeIn(kCopyPlace, kWidth, kHeight)};
// While a survey or a port runs: how far it is, and the button that stops it.
inline constexpr ControlLayout kProgressLabel{"", placeIn(kProgressLabelPlace, kWidth, kHeight), LayoutCursor::Arrow,
                                              false};
inline constexpr ControlLayout kCancelButton{"cancel", placeIn(kCancelPlace, kWidth, kHeight)};
// The chosen patches (the ticked rows) joined into one patch, saved; or applied to a copy of the image.
inline constexpr ControlLayout kApplyToCopyButton{"apply to a copy\xE2\x80\xA6",
                                                  placeIn(kApplyToCopyPlace, kWidth, kHeight)};
inline constexpr ControlLayout kSaveBundleButton{"save as one patch\xE2\x80\xA6",
                                                 placeIn(kSaveBundlePlace, kWidth, kHeight)};
// The table's columns, in order, and their first widths (the user can change them); the first holds each row's
// check box.
inline constexpr std::array<const char*, 6> kColumnHeadings{"patch",  "verdict", "records",
                                                            "detail", "title",   "firmware"};
inline constexpr std::array<int, 6> kColumnWidths{170, 90, 56, 160, 150, 110};
// The verdict filter's choices, the first showing every row; the others are the survey's verdict names.
inline constexpr std::array<const char*, 7> kVerdictFilterChoices{
    "every verdict", "applies", "applied", "partly-applied", "conflict", "refused", "unreadable"};
// A patch's record checks: its caption is kPatchCheckCaption, ": " and the row's name. Resizable, its text filling
// it.
inline constexpr FormFrame kRecordChecksFrame{"", {300, 200}, 640, 360};
inline constexpr ControlLayout kRecordChecksText{"", {0, 0, 640, 360}};
inline constexpr Stretch kRecordChecksTextPlace{0, 0, 0, 0};
inline constexpr int kRecordChecksMinimumWidth = 320;
inline constexpr int kRecordChecksMinimumHeight = 160;
} // namespace patch_check_window

// Colours of the table, as 0xRRGGBB: a patch made for another firmware (its firmware cell), and a row of a clashing
// pair (its detail, which names the other).
inline constexpr std::uint32_t kOtherFirmwareRgb = 0xC00000;
inline constexpr std::uint32_t kClashRgb = 0xC00000;

// One patch's row: texts in UTF-8, the verdict's colour as 0xRRGGBB.
struct PatchCheckRow {
    std::string name;    // the path, relative to the deepest folder that holds all the paths given
    std::string path;    // the whole path (the row's tooltip)
    std::string verdict; // the survey's verdict name: "applies", "applied", "partly-applied", ...
    std::string records; // the number of records, "-" for a refused or unreadable patch
    // "clashes with NAME" (", NAME" for each further one) for a row of a clashing pair, then the refusal, the first
    // conflict, the reason it is unreadable or the warnings; empty where there is none of these.
    std::string detail;
    std::uint32_t verdictRgb = 0;
    std::string title;          // the header's title (English where given), else the file's name
    std::string firmware;       // the header's firmware ("C55v24"), "made for C60v27" when not the image's; or empty
    std::string madeFor;        // the header's firmware ("C55v24"), or empty: what the patch says it was made for
    bool otherFirmware = false; // its header names another model or firmware than the image's: not ticked at first
    bool clashing = false;      // it clashes with another row
    bool choosable = false;     // it applies, or partly: it can be joined
    bool portable = false;      // it is in conflict with the image, and a file: the port takes it
    // A patch the table holds that is no file yet: one port all made, until "save ported…" writes it. Its name and
    // path in patchPaths are the place below that folder; the text is PatchCheckCommands::heldPorts()'s.
    bool held = false;
    // Ticked: at first every row that can be joined, but those made for another firmware and the second of each
    // clashing pair.
    bool chosen = false;
};

// Two rows that clash, as the survey lists them.
struct PatchCheckClash {
    std::size_t first = 0; // rows, first < second
    std::size_t second = 0;
    std::string text; // "ADDRESS: NAME_A and NAME_B", with " (and N more addresses)" after the address where there are
};

struct PatchCheckReport {
    std::vector<PatchCheckRow> rows;
    // "ADDRESS: NAME_A and NAME_B" (with " (and N more addresses)" after the address where there are), the first
    // vkp::kMaxClashesListed pairs; then "and N more clashes" where there are more.
    std::vector<std::string> clashes;
    std::vector<PatchCheckClash> clashPairs; // the pairs listed
    std::size_t unlistedClashes = 0;         // the pairs past those
    // The survey's table for people, with the full paths, the clashes and the counts; CR LF line ends.
    std::string tableText;
    std::filesystem::path image;                   // the image surveyed against
    std::string imageLine;                         // "Checked against c55.bin (C55, v24), in FOLDER"
    std::string countsLine;                        // the survey's counts: "patches: 7, applies: 3, ..."
    std::vector<std::filesystem::path> patchPaths; // one per row
    std::vector<std::filesystem::path> surveyed;   // the paths the survey was given (files and folders)

    // What the window shows, as the commands keep it: the rows in the order shown, those the filter lets through
    // (indices into rows); the clashes among the ticked rows; and the totals line.
    std::vector<std::size_t> shown;
    std::vector<std::string> tickedClashes;
    std::string totalsLine;        // countsLine, then ", ticked: N", then ", shown: N" when the filter hides some
    std::size_t verdictFilter = 0; // the filter as set (see PatchCheckCommands::setFilter)
    std::string textFilter;
};

// What port all says of a row it took: the patch file, and its note ("not ported: ...", "ported: see ...").
struct PortNote {
    std::filesystem::path patch;
    std::string text;
};

// A held row's name: the place below the folder "save ported…" writes into, and this.
inline constexpr std::string_view kHeldNameSuffix = " (ported)";
// A held row's title: this, then the patch's.
inline constexpr std::string_view kPortedTitleMark = "(p) ";
inline constexpr std::string_view kDropHeldQuestionText =
    " ported patches in the table are not saved yet (\"save ported\xE2\x80\xA6\" writes them into a folder).\n\n"
    "Check the new patches and drop them?";

// The Patch check window's caption for the image checked: "Patch check: c55.bin".
std::string patchCheckCaption(const PatchCheckReport& report);

// What the Patch check needs of a window system, besides message boxes and questions.
class PatchCheckView : public MessageBoxes, public QuestionBoxes {
public:
    // The open dialog of "Check patches…" (kCheckPatchesDialogSettings), in which several files can be chosen,
    // opening in the folder given (the open image's): the confirmed paths, or nothing when the user cancelled.
    virtual std::optional<std::vector<std::filesystem::path>>
    runCheckPatchesDialog(const std::filesystem::path& folder) = 0;
    // The folder dialog of "Check a folder of patches…", opening in the folder given: the folder chosen, or nothing.
    // A view whose window has no such entry keeps this, which chooses nothing.
    virtual std::optional<std::filesystem::path> runCheckFolderDialog(const std::filesystem::path&)
    {
        return std::nullopt;
    }
    // Shows the Patch check window with the report (its rows as report.shown orders them, the caption
    // patchCheckCaption, the image line, the clashes among the ticked and the totals), replacing what it showed, and
    // brings it to the front.
    virtual void showPatchCheck(const PatchCheckReport& report) = 0;
    // The same, without bringing the window to the front (the rows sorted or filtered, a ported patch joined).
    virtual void refreshPatchCheck(const PatchCheckReport& report) = 0;
    // The ticks changed: the row boxes as the rows have them, the clashes among the ticked and the totals line.
    virtual void showPatchCheckTicks(const PatchCheckReport& report) = 0;
    // Shows one patch's record checks (LF line ends) in a window of their own with the caption given.
    virtual void showRecordChecks(const std::string& caption, const std::string& text) = 0;
    // Puts text (UTF-8, CR LF line ends) on the clipboard.
    virtual void putTextOnClipboard(const std::string& text) = 0;
    // The survey runs on a thread of its own. Between these two calls the view calls
    // PatchCheckCommands::pollSurvey() from its event loop every kSurveyPollMilliseconds.
    virtual void startSurveyPolling() = 0;
    virtual void stopSurveyPolling() = 0;
    // The Patch check window's progress line, and whether its cancel button can be pressed (only while a survey
    // or a port runs). Shows the window.
    virtual void showSurveyProgress(const std::string& text, bool cancellable) = 0;
    // The save dialog of "save as one patch…" (kSaveBundleDialogSettings) and the one of "apply to a copy…"
    // (kPatchedCopyDialogSettings, with the title given), offering the name suggested, in its folder; both ask
    // before a file is replaced: the confirmed name, completed by completeDialogName, or nothing when the user
    // cancelled.
    virtual std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) = 0;
    virtual std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested,
                                                                      const std::string& title) = 0;
};

inline constexpr int kSurveyPollMilliseconds = 100;

// The Patch check's handlers. Each runs on the GUI thread and shows what it throws (the image that can no longer
// be read, memory that runs out) in the general error display. The survey itself runs on a thread of its own, so
// the windows stay responsive however many patches it reads: the view polls it, the window shows how far it is
// and can cancel it.
//
// The window belongs to the image open in the main window: whenever an image is opened (or fails to open), what
// it showed of the one before is cleared, and the same patches are surveyed again against the new image. Nothing
// the window writes is made from a report of another image than the open one.
class PatchCheckCommands {
public:
    PatchCheckCommands(MainWindowCommands& mainWindow, PatchCheckView& view);
    PatchCheckCommands(const PatchCheckCommands&) = delete;
    PatchCheckCommands& operator=(const PatchCheckCommands&) = delete;
    // Cancels a survey still running and waits for its thread.
    ~PatchCheckCommands();

    // Files dropped on the main window or on the Patch check window. Ignored while the open command runs (input
    // is held). Folders and files named *.vkp (any letter case) are surveyed, when every path dropped is one; else
    // a single file is opened as an image, as the open button does after its dialog; other drops (several files,
    // not all patches) are ignored.
    void dropFiles(const std::vector<std::filesystem::path>& paths);
    // "Check patches…": the dialog, then the survey of the chosen files; "Check a folder of patches…" likewise.
    void checkPatchesFromDialog();
    void checkFolderFromDialog();
    // Starts the survey of the paths against the image last opened (a survey still running is cancelled first)
    // and shows the Patch check window with its progress; the report it showed stays until the new one replaces
    // it (a cancelled survey replaces nothing), shown in the order surveyed and unfiltered. Without an open image,
    // says in a box that one must be opened first.
    void checkPatches(const std::vector<std::filesystem::path>& paths);
    // The patch file joins the patches surveyed (a ported patch): they are surveyed again, the ticks of the rows
    // there were kept.
    void addPatch(const std::filesystem::path& path);
    // The same for several, surveyed again once.
    void addPatches(const std::vector<std::filesystem::path>& added);
    // What port all made: the ported patches (entry.path the patch each was ported from, entry.relative its place
    // below the folder "save ported…" writes into, entry.text the ported patch) join the table as rows of their
    // own, held there and not written, replacing one held from the same patch (another at a place taken is held as
    // NAME-2 and so on); the rows ported from say "ported: see" the row held, and each row of notes says its note
    // in its detail. Surveyed again once, the ticks kept; a new ported row is ticked unless it clashes.
    // What is held goes when another image is opened (it was made for the one before); before other patches are
    // checked, a question asks whether to drop it.
    void holdPorted(std::vector<flows::ManyPortEntry> ported, std::vector<PortNote> notes);
    // What is held, entry.text each one's patch.
    const std::vector<flows::ManyPortEntry>& heldPorts() const { return m_held; }
    // "save ported…" wrote the patches held (heldPorts(), in order) to the files written: they are the table's
    // files from now, their ticks kept.
    void heldPortsSaved(const std::vector<std::filesystem::path>& written);
    // The main window has opened an image, or tried to: see the class comment.
    void imageChanged();
    // Called by the view while it polls: shows the progress ("N of M patches read"), and once the survey is over
    // its report (or the error that ended it, or "cancelled"), and stops the polling.
    void pollSurvey();
    // The cancel button: the survey stops soon, and the window says so at the next poll.
    void cancelSurvey();
    // Waits for a running survey and takes its result as pollSurvey() would (for tests, and for a view that
    // must finish before it goes).
    void waitForSurvey();
    bool surveyRunning() const { return m_survey != nullptr; }
    // Counts up whenever the report is replaced or cleared: what was made from an older one is not to be written.
    std::uint64_t reportGeneration() const { return m_generation; }
    // Whether the report is of the image open now, with no survey running.
    bool reportIsCurrent() const;

    // The Patch check window's copy button: its table on the clipboard.
    void copyReport();
    // A double click on row index (of the report's rows) of the Patch check window: that patch's record checks.
    void showRecordChecks(std::size_t row);
    // A row's check box ticked or cleared (rows are the report's); a row that cannot be joined stays unticked.
    void setChosen(std::size_t row, bool chosen);
    // Tick all, tick none: every row shown that can be joined.
    void chooseAllShown(bool chosen);
    // A click on a column's heading: the rows sorted by it, ascending; again, descending.
    void sortBy(std::size_t column);
    // The filter: a verdict (an index into patch_check_window::kVerdictFilterChoices; 0 lets every verdict through)
    // and a text that the name, verdict, detail, title or firmware holds (in any letter case; empty: any).
    void setFilter(std::size_t verdictChoice, const std::string& text);
    // "save as one patch…": the ticked patches joined (see PatchBundling.h); a misfit or a clash says so in a
    // box and writes nothing; else the save dialog, the bundle written to the name confirmed, and a box says so.
    void saveBundle();
    // "apply to a copy…": the same bundle, then the dialog for the patched image's name (never the open image
    // itself, nor a patch: refused with a box), whose title names the undo patch NAME-undo.vkp it writes beside;
    // an undo patch there already is replaced only when the user says so. Writes both, then says in a box which
    // image it patched and what it wrote.
    void applyToCopy();

    const PatchCheckReport& report() const { return m_report; }

    struct RunningSurvey;

private:
    // Takes the finished survey's result; false while it still runs.
    bool takeSurvey(bool wait);
    void startSurvey(const std::vector<std::filesystem::path>& paths, bool keepTicks);
    // What is held, by its place (a held row's path in patchPaths).
    std::map<std::filesystem::path, const flows::ManyPortEntry*> heldPlaces() const;
    // The rows of held patches and those port all took, as they say so.
    void markPortedRows(PatchCheckReport& report) const;
    std::optional<ChosenBundle> chosenBundle();
    // A box captioned "Patch check".
    void showBox(std::string_view text, MessageIcon icon);
    // The rows shown, the clashes among the ticked and the totals, after a change of ticks, filter or order.
    void arrange();
    void ticksChanged();

    MainWindowCommands& m_mainWindow;
    PatchCheckView& m_view;
    PatchCheckReport m_report;
    std::unique_ptr<RunningSurvey> m_survey;
    std::uint64_t m_generation = 0;
    std::vector<std::filesystem::path> m_surveyed; // what the last survey was given, surveyed again for a new image
    std::vector<flows::ManyPortEntry> m_held;      // ported patches, no files yet: surveyed after m_surveyed
    std::map<std::filesystem::path, std::string> m_portNotes; // by the patch file port all took
    std::optional<std::size_t> m_sortColumn;
    bool m_descending = false;
    std::size_t m_verdictFilter = 0;
    std::string m_textFilter;
};

// The survey's progress line: "checking patches: N of M read", "N patches checked", "cancelled after N of M
// patches".
std::string surveyProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled);

// Whether a dropped path is one for the survey: a folder, or a file named *.vkp in any letter case.
bool isPatchPath(const std::filesystem::path& path);

// The survey of paths, then of the patches held (rows marked held, named by their path), against the image file, as
// the Patch check window shows it, with the survey's progress counters and cancel flag (see vkp::SurveyOptions).
// Throws PlatformError when the image cannot be read and vkp::SurveyCancelled when cancelled.
PatchCheckReport surveyForPatchCheck(const std::filesystem::path& image,
                                     const std::vector<std::filesystem::path>& paths,
                                     const std::vector<vkp::HeldPatch>& held, std::atomic<std::size_t>& total,
                                     std::atomic<std::size_t>& done, const std::atomic<bool>& cancel);

// What `dravik-patch check PATCH IMAGE` says of one patch (LF line ends): its warnings and a line per record with
// the counts and the verdict, or its errors when it is refused, or why it cannot be read. held is the text of a
// patch that is no file, patch the name it goes by; null for a file. Throws PlatformError when the image cannot be
// read.
std::string recordChecksText(const std::filesystem::path& image, const std::filesystem::path& patch,
                             const std::string* held = nullptr);

} // namespace dravik
