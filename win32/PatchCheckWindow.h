#pragma once

#include "Dialogs.h"
#include "PatchCheckCommands.h"
#include "WindowSupport.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace dravik {

class MainWindowCommands;
class PatchPortCommands;

namespace win32 {

class PatchPorts;

// The "Patch check" window: a list view with a row per patch (its check box and name, verdict in its colour,
// records, detail, title, firmware), the clashes below in a read-only edit control, the survey's progress line and
// its cancel button, and the buttons: port, apply to a copy, save as one patch, copy. Owned by the main window;
// closing it hides it.
class PatchCheckWindow final : public OwnedWindow {
public:
    PatchCheckWindow(HWND owner, const DpiScale& scale, HFONT font, PatchCheckCommands& commands,
                     PatchPortCommands& ports);

    void showReport(const PatchCheckReport& report);

    HWND table = nullptr;
    HWND clashesLabel = nullptr;
    HWND clashes = nullptr;
    HWND copyButton = nullptr;
    HWND progressLabel = nullptr;
    HWND cancelButton = nullptr;

    // The survey's poll: a timer of this window, every kSurveyPollMilliseconds.
    void startPolling();
    void stopPolling();
    HWND saveBundleButton = nullptr;
    HWND applyToCopyButton = nullptr;
    HWND portButton = nullptr;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A row's check box as the commands have it: ticked, cleared, or none for a row that cannot be joined.
    void showChosen(int row);

    PatchCheckCommands& m_commands;
    PatchPortCommands& m_ports;
    std::vector<COLORREF> m_verdictColours; // one per row
    bool m_filling = false;                 // the rows are being filled in: their state changes are not clicks
};

// One patch's record checks, read-only, in the listing's font. Closing it hides it.
class RecordChecksWindow final : public OwnedWindow {
public:
    RecordChecksWindow(HWND owner, const DpiScale& scale, HFONT font);
    void showText(const std::string& caption, const std::string& text);

    HWND text = nullptr;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Hosts the Patch check in the Win32 main window and is the view its commands talk to: the commands, the windows
// (made when first shown) and the dialog of "Check patches…".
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

    // PatchCheckView
    std::optional<std::vector<std::filesystem::path>> runCheckPatchesDialog() override;
    void showPatchCheck(const PatchCheckReport& report) override;
    void showRecordChecks(const std::string& caption, const std::string& text) override;
    void putTextOnClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) override;
    std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested) override;
    void showMessageBox(const MessageBoxRequest& request) override;
    void startSurveyPolling() override;
    void stopSurveyPolling() override;
    void showSurveyProgress(const std::string& text, bool cancellable) override;

private:
    PatchCheckWindow& ensureWindow();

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
