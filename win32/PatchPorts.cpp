#include "PatchPorts.h"

#include "MessageBoxes.h"

namespace dravik::win32 {

PatchPorts::PatchPorts(HWND mainWindow, const DpiScale& scale, HFONT memoFont, PatchCheckCommands& checks)
    : m_mainWindow(mainWindow), m_scale(scale), m_memoFont(memoFont), m_commands(checks, *this),
      m_fromDialog(CommonFileDialog::Kind::Open, kPortFromDialogSettings),
      m_saveDialog(CommonFileDialog::Kind::Save, kPortSaveDialogSettings)
{
}

std::optional<std::filesystem::path> PatchPorts::runPortFromDialog() { return m_fromDialog.execute(m_mainWindow); }

std::optional<std::filesystem::path> PatchPorts::runPortSaveDialog() { return m_saveDialog.execute(m_mainWindow); }

void PatchPorts::showPortReport(const std::string& caption, const std::string& text)
{
    if (!m_report)
        m_report = std::make_unique<RecordChecksWindow>(m_mainWindow, m_scale, m_memoFont);
    m_report->showText(caption, text);
    ShowWindow(m_report->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_report->handle());
}

void PatchPorts::showMessageBox(const MessageBoxRequest& request) { showSystemMessageBox(request); }

} // namespace dravik::win32
