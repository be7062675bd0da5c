#include "PatchPorts.h"

#include "Dialogs.h"
#include "MessageBoxes.h"
#include "PatchCheckWindow.h"

#include <QPlainTextEdit>

namespace dravik::qt {

PatchPorts::PatchPorts(QWidget& mainWindow, PatchCheckCommands& checks, FileDialogRunner& fileDialogs,
                       MessageBoxDisplay& messageBoxes)
    : m_mainWindow(mainWindow), m_messageBoxes(messageBoxes), m_commands(checks, *this),
      m_fromDialog(
          std::make_unique<FileDialog>(FileDialog::Kind::Open, kPortFromDialogSettings, &mainWindow, fileDialogs)),
      m_saveDialog(
          std::make_unique<FileDialog>(FileDialog::Kind::Save, kPortSaveDialogSettings, &mainWindow, fileDialogs))
{
}

PatchPorts::~PatchPorts() = default;

std::optional<std::filesystem::path> PatchPorts::runPortFromDialog() { return m_fromDialog->execute(); }

std::optional<std::filesystem::path> PatchPorts::runPortSaveDialog() { return m_saveDialog->execute(); }

void PatchPorts::showPortReport(const std::string& caption, const std::string& text)
{
    if (m_report == nullptr)
        m_report = new RecordChecksWindow(&m_mainWindow);
    m_report->showText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}

void PatchPorts::showMessageBox(const MessageBoxRequest& request)
{
    m_messageBoxes.show(request, request.ownedByMainWindow ? &m_mainWindow : nullptr);
}

} // namespace dravik::qt
