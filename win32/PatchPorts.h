#pragma once

#include "Dialogs.h"
#include "PatchCheckWindow.h"
#include "PatchPortCommands.h"
#include "WindowSupport.h"

#include <windows.h>

#include <memory>

namespace dravik {

class PatchCheckCommands;

namespace win32 {

// The Win32 view of the port from the Patch check window: the FROM and save dialogs and the report's window
// (a window like a patch's record checks, made when first shown).
class PatchPorts final : public PatchPortView {
public:
    PatchPorts(HWND mainWindow, const DpiScale& scale, HFONT memoFont, PatchCheckCommands& checks);

    PatchPortCommands& commands() { return m_commands; }
    RecordChecksWindow* reportWindow() const { return m_report.get(); }
    CommonFileDialog& fromDialog() { return m_fromDialog; }
    CommonFileDialog& saveDialog() { return m_saveDialog; }

    // PatchPortView
    std::optional<std::filesystem::path> runPortFromDialog() override;
    std::optional<std::filesystem::path> runPortSaveDialog() override;
    void showPortReport(const std::string& caption, const std::string& text) override;
    void showMessageBox(const MessageBoxRequest& request) override;

private:
    HWND m_mainWindow;
    DpiScale m_scale;
    HFONT m_memoFont;
    PatchPortCommands m_commands;
    CommonFileDialog m_fromDialog;
    CommonFileDialog m_saveDialog;
    std::unique_ptr<RecordChecksWindow> m_report;
};

} // namespace win32

} // namespace dravik
