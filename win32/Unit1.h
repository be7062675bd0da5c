#pragma once

#include "CommonDialogs.h"
#include "Form1Commands.h"
#include "Form1View.h"
#include "Gauge.h"
#include "Links.h"
#include "Memo.h"
#include "WindowSupport.h"

#include <windows.h>

#include <functional>
#include <string>

namespace dravik {

// The main window on the Windows API: the view of Form1Commands. Its controls are the form's, at the form's
// rectangles scaled from 96 pixels per inch to the screen's; every event of a control goes to the handler of
// the same name, which forwards it to the commands.
class TForm1 final : public win32::OwnedWindow, public Form1View {
public:
    explicit TForm1(const win32::DpiScale& scale = win32::DpiScale());
    ~TForm1() override;

    const win32::DpiScale& scale() const { return m_scale; }
    // Shows the window in the state the launcher asked for (SW_SHOWNORMAL, SW_SHOWMINIMIZED, ...).
    void show(int showCommand);

    HWND cmdOpenFile = nullptr;
    win32::CommonFileDialog OpenDialog1;
    win32::Memo Memo1;
    win32::Gauge CProgress;
    HWND cmdCopy = nullptr;
    win32::LinkLabel cmdLink;
    HWND cmdSaveVkp = nullptr;
    win32::CommonFileDialog SaveDialog1;
    HWND cmdHelp = nullptr;
    win32::Banner Image1;

    void cmdOpenFileClick(HWND sender);
    void cmdCopyClick(HWND sender);
    void cmdLinkClick(HWND sender);
    void cmdLinkMouseEnter(HWND sender);
    void cmdLinkMouseLeave(HWND sender);
    void cmdSaveVkpClick(HWND sender);
    void cmdHelpClick(HWND sender);
    void Image1Click(HWND sender);

    // What a click on a link hands to the shell; ShellExecuteW by default.
    void setBrowserForTesting(std::function<void(const std::wstring& address)> browser);
    // Called at every dispatch point of the open command, after the memo took the new lines and before the
    // waiting messages are dispatched.
    void setDispatchObserverForTesting(std::function<void()> observer);
    bool openRunning() const { return m_commands.openRunning(); }

    // Form1View
    LineList& memoLines() override { return m_memoLines; }
    void memoFlushLines() override { m_memoLines.flush(); }
    std::string memoText() override;
    void memoSetSelection(int start, int length) override;
    void memoSelectAll() override;
    void memoCopyToClipboard() override;
    ProgressGauge& progressGauge() override { return CProgress; }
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
    HWND m_focusedControl = nullptr; // given back when the window is activated again
    win32::MemoLines m_memoLines;
    Form1Commands m_commands;
    bool m_inputHeld = false;
    std::function<void(const std::wstring&)> m_browser;
    std::function<void()> m_dispatchObserver;
};

extern TForm1* Form1;

} // namespace dravik
