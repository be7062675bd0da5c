#pragma once

#include "Dialogs.h"
#include "PatchCheckCommands.h"
#include "WindowSupport.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

class MainWindowCommands;
class PatchPortCommands;

namespace win32 {

class PatchPorts;

// The "Patch check" window: the line naming the image checked, the filter (a verdict and a text) with tick all and
// tick none, a list view with a row per patch (its check box and name, verdict in its colour, records, detail,
// title, firmware; the whole path and detail as tooltips; a click on a heading sorts), the totals line, the clashes
// among the ticked below in a read-only edit control, the survey's or port's progress line and its cancel button,
// and the buttons: port, apply to a copy, save as one patch, copy. Resizable, the table growing with it; owned by
// the main window; closing it hides it. Files dropped on it go to the drop handler. The rows are shown as the
// report's shown list orders them; the commands are told the report's rows.
class PatchCheckWindow final : public OwnedWindow {
public:
    PatchCheckWindow(HWND owner, const DpiScale& scale, HFONT font, PatchCheckCommands& commands,
                     PatchPortCommands& ports, std::function<void(HDROP)> takeDrop);

    void showReport(const PatchCheckReport& report);
    // The row boxes, the clashes among the ticked and the totals as the report has them.
    void showTicks(const PatchCheckReport& report);
    // The report's row shown at row of the table, or -1.
    int reportRow(int tableRow) const;

    HWND imageLine = nullptr;
    HWND verdictFilter = nullptr;
    HWND textFilter = nullptr;
    HWND tickAllButton = nullptr;
    HWND tickNoneButton = nullptr;
    HWND totalsLine = nullptr;
    HWND table = nullptr;
    HWND clashesLabel = nullptr;
    HWND clashes = nullptr;
    HWND copyButton = nullptr;
    HWND progressLabel = nullptr;
    HWND cancelButton = nullptr;

    // The survey's poll and the port's: timers of this window, every kSurveyPollMilliseconds.
    void startPolling();
    void stopPolling();
    void startPortPolling();
    void stopPortPolling();
    HWND saveBundleButton = nullptr;
    HWND applyToCopyButton = nullptr;
    HWND portButton = nullptr;
    HWND portAllButton = nullptr;
    HWND savePortedButton = nullptr;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A table row's check box as the commands have it: ticked, cleared, or none for a row that cannot be joined.
    void showChosen(int row);
    void fillTicks(const PatchCheckReport& report);
    // Every control where the window's size puts it.
    void arrange();
    LRESULT drawCell(NMLVCUSTOMDRAW& draw);

    struct RowColours {
        COLORREF verdict;
        std::optional<COLORREF> detail;   // a row of a clashing pair
        std::optional<COLORREF> firmware; // made for another firmware
    };

    DpiScale m_scale;
    PatchCheckCommands& m_commands;
    PatchPortCommands& m_ports;
    std::function<void(HDROP)> m_takeDrop;
    std::vector<RowColours> m_colours; // one per table row
    std::vector<std::size_t> m_shown;  // the report's row of each table row
    bool m_filling = false;            // the rows are being filled in: their state changes are not clicks
};

// One patch's record checks, read-only, in the listing's font. Closing it hides it.
class RecordChecksWindow final : public OwnedWindow {
public:
    RecordChecksWindow(HWND owner, const DpiScale& scale, HFONT font);
    void showText(const std::string& caption, const std::string& text);

    HWND text = nullptr;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    DpiScale m_scale;
};

// Hosts the Patch check in the Win32 main window and is the view its commands talk to: the commands, the windows
// (made when first shown), the dialog of "Check patches…" and the folder browser of "Check a folder of patches…".
class PatchCheckHost final : public PatchCheckView {
public:
    PatchCheckHost(HWND mainWindow, const DpiScale& scale, HFONT formFont, HFONT memoFont,
                   MainWindowCommands& commands);
    ~PatchCheckHost() override;

    PatchCheckCommands& commands() { return m_commands; }
    PatchCheckWindow* window() const { return m_window.get(); }
    RecordChecksWindow* recordChecksWindow() const { return m_recordChecks.get(); }
    CommonFileDialog& dialog() { return m_dialog; }
    CommonFileDialog& bundleDialog() { return m_bundleDialog; }
    CommonFileDialog& copyDialog() { return m_copyDialog; }
    PatchPorts& ports() { return *m_ports; }

    // The paths of a WM_DROPFILES block, handed to the commands; the block is released.
    void takeDrop(HDROP drop);

    PatchCheckWindow& ensureWindow();

    // PatchCheckView
    std::optional<std::vector<std::filesystem::path>>
    runCheckPatchesDialog(const std::filesystem::path& folder) override;
    // The shell's folder browser, titled as the menu entry, the folder given selected at first.
    std::optional<std::filesystem::path> runCheckFolderDialog(const std::filesystem::path& folder) override;
    void showPatchCheck(const PatchCheckReport& report) override;
    void refreshPatchCheck(const PatchCheckReport& report) override;
    void showPatchCheckTicks(const PatchCheckReport& report) override;
    void showRecordChecks(const std::string& caption, const std::string& text) override;
    void putTextOnClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) override;
    std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested,
                                                              const std::string& title) override;
    void showMessageBox(const MessageBoxRequest& request) override;
    QuestionAnswer askQuestion(const QuestionRequest& request) override;
    // What the questions and dialogs of the Patch check belong to: its window while it is shown, else the main
    // window.
    HWND dialogOwner() const;
    void startSurveyPolling() override;
    void stopSurveyPolling() override;
    void showSurveyProgress(const std::string& text, bool cancellable) override;

private:
    HWND m_mainWindow;
    DpiScale m_scale;
    HFONT m_formFont;
    HFONT m_memoFont;
    CommonFileDialog m_dialog;
    CommonFileDialog m_bundleDialog; // "save as one patch…": the dialog of save vkp
    CommonFileDialog m_copyDialog;   // "apply to a copy…"
    std::unique_ptr<PatchPorts> m_ports;
    std::unique_ptr<PatchCheckWindow> m_window;
    std::unique_ptr<RecordChecksWindow> m_recordChecks;
    // Last: goes first, so that a survey still running is cancelled and waited for while the windows are there.
    PatchCheckCommands m_commands;
};

} // namespace win32

} // namespace dravik
