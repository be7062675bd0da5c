/*
 * Implements the Win32 view that the port commands call back into. Every dialog and question
 * belongs to whatever the host's dialogOwner() returns at the time of the call. The report window
 * is made on the first report and kept for later ones. Polling and progress are passed on to the
 * Patch check window through the host.
 */
#include "PatchPorts.h"

#include "MessageBoxes.h"

namespace dravik::win32 {

// The members are initialised in their declaration order, and m_commands comes last, so the three
// dialogs already exist when it is handed *this.
PatchPorts::PatchPorts(PatchCheckHost& host, const DpiScale& scale, HFONT memoFont, PatchCheckCommands& checks)
    : m_host(host), m_scale(scale), m_memoFont(memoFont),
      m_fromDialog(CommonFileDialog::Kind::Open, kPortFromDialogSettings),
      m_saveDialog(CommonFileDialog::Kind::Save, kPortSaveDialogSettings),
      m_allFromDialog(CommonFileDialog::Kind::OpenSeveral, kPortFromDialogSettings), m_commands(checks, *this)
{
    // Only the several-file dialog gets a fixed title here; the single FROM dialog is titled anew
    // on each call to runPortFromDialog.
    m_allFromDialog.setTitle(std::string(kPortAllFromDialogTitle));
}

std::optional<std::vector<std::filesystem::path>> PatchPorts::runPortAllFromDialog(const std::filesystem::path& folder)
{
    m_allFromDialog.openIn(folder);
    return m_allFromDialog.executeSeveral(m_host.dialogOwner());
}

std::optional<std::filesystem::path> PatchPorts::runSavePortedFolderDialog(const std::filesystem::path& folder)
{
    return browseForFolder(m_host.dialogOwner(), std::string(kSavePortedFolderDialogTitle), folder);
}

std::optional<std::filesystem::path> PatchPorts::runPortFromDialog(const std::string& title,
                                                                   const std::filesystem::path& folder)
{
    m_fromDialog.setTitle(title);
    m_fromDialog.openIn(folder);
    return m_fromDialog.execute(m_host.dialogOwner());
}

std::optional<std::filesystem::path> PatchPorts::runPortSaveDialog(const std::filesystem::path& suggested)
{
    m_saveDialog.suggestName(suggested);
    return m_saveDialog.execute(m_host.dialogOwner());
}

void PatchPorts::showPortReport(const std::string& caption, const std::string& text)
{
    // The owner is fixed when the window is made, so later reports reuse this window even if
    // dialogOwner() would now give another window.
    if (!m_report)
        m_report = std::make_unique<RecordChecksWindow>(m_host.dialogOwner(), m_scale, m_memoFont);
    m_report->showText(caption, text);
    ShowWindow(m_report->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_report->handle());
}

// No owner window is passed here, unlike askQuestion below.
void PatchPorts::showMessageBox(const MessageBoxRequest& request) { showSystemMessageBox(request); }

QuestionAnswer PatchPorts::askQuestion(const QuestionRequest& request)
{
    return showSystemQuestionBox(request, m_host.dialogOwner());
}

// The poll is a timer of the Patch check window, so starting it creates that window if it does not
// exist yet.
void PatchPorts::startPortPolling() { m_host.ensureWindow().startPortPolling(); }

void PatchPorts::stopPortPolling()
{
    // Stopping never creates the window; if it was never made there is no timer to stop.
    if (m_host.window() != nullptr)
        m_host.window()->stopPortPolling();
}

void PatchPorts::showPortProgress(const std::string& text, bool cancellable)
{
    // The port shares the survey's progress line and cancel button.
    m_host.showSurveyProgress(text, cancellable);
}

} // namespace dravik::win32
