#pragma once

#include "Dialogs.h"
#include "Gauge.h"
#include "Links.h"
#include "MachineMemory.h"
#include "MainWindowCommands.h"
#include "MainWindowView.h"
#include "Memo.h"
#include "MemoBudget.h"
#include "MemoLines.h"
#include "WindowSupport.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace dravik {

namespace win32 {
class PatchCheckHost;
} // namespace win32

// What the main window is built with besides its scale and its memo's budget: what a click on a link hands the
// address to (ShellExecuteW when empty), what is called at every dispatch point of the open command (after the
// memo took the new lines and before the waiting messages are dispatched), and who picks the memo's context menu
// entry (the user, through TrackPopupMenu, when null).
struct MainWindowSeams {
    std::function<void(const std::wstring& address)> browser;
    std::function<void()> onDispatch;
    win32::MenuChooser* menuChooser = nullptr;
};

// The main window on the Windows API: the view of MainWindowCommands. Its controls, their captions, places, fonts,
// colours and focus order are the form's description (FormLayout.h), its rectangles scaled from 96 pixels per inch
// to the screen's; every event of a control goes to MainWindowCommands::handle, which runs the handler that takes
// it.
class MainWindow final : public win32::OwnedWindow, public MainWindowView {
public:
    // The listing memo holds at most memoBudget bytes of text; past that the open command stops with the
    // out-of-memory message.
    explicit MainWindow(const win32::DpiScale& scale = win32::DpiScale(),
                        std::size_t memoBudget = listingMemoBudget(physicalMemoryBytes()), MainWindowSeams seams = {});
    ~MainWindow() override;

    const win32::DpiScale& scale() const { return m_scale; }
    // Shows the window in the state the launcher asked for (SW_SHOWNORMAL, SW_SHOWMINIMIZED, ...).
    void show(int showCommand);

    HWND openButton = nullptr;
    win32::CommonFileDialog openDialog;
    win32::Memo listingMemo;
    win32::Gauge scanGauge;
    HWND copyButton = nullptr;
    win32::LinkLabel makerLink;
    HWND saveButton = nullptr;
    win32::CommonFileDialog saveDialog;
    HWND helpButton = nullptr;
    win32::Banner sponsorBanner;

    // The window of one of the form's controls.
    HWND control(main_window::Control which) const { return m_controls[static_cast<std::size_t>(which)]; }

    // The open command on an image named on the command line.
    void openImageFile(const std::filesystem::path& path);
    // Dropped files and the memo's "Check patches…" and "Check a folder of patches…", and the Patch check window.
    win32::PatchCheckHost& patchCheckHost() { return *m_patchCheckHost; }

    bool openRunning() const { return m_commands.openRunning(); }

    // MainWindowView
    LineList& memoLines() override { return m_memoLines; }
    void memoFlushLines() override { m_memoLines.flush(); }
    void writeMemoText(ByteSink& sink) override;
    void memoSetSelection(int start, int length) override;
    void memoSelectAll() override;
    void memoCopyToClipboard() override;
    ProgressGauge& progressGauge() override { return scanGauge; }
    std::optional<std::filesystem::path> runOpenDialog() override;
    std::optional<std::filesystem::path> runSaveDialog() override;
    void openInBrowser(const std::string& address) override;
    void setLinkFontStyle(unsigned styles) override;
    void dispatchWaitingMessages() override;
    void setInputHeld(bool held) override;
    void closeMainWindow() override;
    void showMessageBox(const MessageBoxRequest& request) override;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    win32::DpiScale m_scale;
    win32::Font m_formFont;
    win32::Font m_memoFont;
    std::array<HWND, main_window::kControlCount> m_controls{};
    HWND m_focusedControl = nullptr; // given back when the window is activated again
    MemoLines m_memoLines;
    MainWindowCommands m_commands;
    bool m_inputHeld = false;
    std::function<void(const std::wstring&)> m_browser;
    std::function<void()> m_dispatchObserver;
    std::unique_ptr<win32::PatchCheckHost> m_patchCheckHost;
};

extern MainWindow* g_mainWindow;

} // namespace dravik
