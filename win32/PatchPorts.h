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

// The Win32 view of the port from the Patch check window: the question, the FROM and save dialogs, the report's
// window (a window like a patch's record checks, made when first shown), the poll of the port's thread (a timer of
// the Patch check window) and its progress there.
class PatchPorts final : public PatchPortView {
public:
    PatchPorts(PatchCheckHost& host, const DpiScale& scale, HFONT memoFont, PatchCheckCommands& checks);

    PatchPortCommands& commands() { return m_commands; }
    RecordChecksWindow* reportWindow() const { return m_report.get(); }
    CommonFileDialog& fromDialog() { return m_fromDialog; }
    CommonFileDialog& saveDialog() { return m_saveDialog; }
    CommonFileDialog& allFromDialog() { return m_allFromDialog; }

    // PatchPortView
    std::optional<std::filesystem::path> runPortFromDialog(const std::string& title,
                                                           const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> runPortSaveDialog(const std::filesystem::path& suggested) override;
    void showPortReport(const std::string& caption, const std::string& text) override;
    void showMessageBox(const MessageBoxRequest& request) override;
    QuestionAnswer askQuestion(const QuestionRequest& request) override;
    void startPortPolling() override;
    void stopPortPolling() override;
    void showPortProgress(const std::string& text, bool cancellable) override;
    std::optional<std::vector<std::filesystem::path>>
    runPortAllFromDialog(const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> runSavePortedFolderDialog(const std::filesystem::path& folder) override;

private:
    PatchCheckHost& m_host;
    DpiScale m_scale;
    HFONT m_memoFont;
    CommonFileDialog m_fromDialog;
    CommonFileDialog m_saveDialog;
    CommonFileDialog m_allFromDialog;
    std::unique_ptr<RecordChecksWindow> m_report;
    PatchPortCommands m_commands; // last: a port still running is cancelled before the rest goes
};

} // namespace win32

} // namespace dravik
