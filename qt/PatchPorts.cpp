/*
 * Implements the Qt side of porting patches from the Patch check window: the port commands call
 * back through these methods to run the FROM, several-FROM, save and folder dialogs, show the
 * report text, show boxes and ask questions, and start or stop a timer that polls the running
 * port. Each dialog and box is owned by the host's boxOwner() as it stands when it opens, so it
 * sits over the Patch check window while that is shown and over the main window otherwise. Between
 * startPortPolling and stopPortPolling the timer calls pollPort on the commands, and progress goes
 * through the host's survey progress.
 */
#include "PatchPorts.h"

#include "Dialogs.h"
#include "MessageBoxes.h"
#include "PatchCheckWindow.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace dravik::qt {

// The dialogs start with no owner; their owner is set on each run instead. m_commands is built
// last, as declared, with this object as its view.
PatchPorts::PatchPorts(PatchCheckHost& host, PatchCheckCommands& checks, FileDialogRunner& fileDialogs,
                       MessageBoxDisplay& messageBoxes)
    : m_host(host), m_messageBoxes(messageBoxes), m_poll(new QTimer(this)),
      m_fromDialog(std::make_unique<FileDialog>(FileDialog::Kind::Open, kPortFromDialogSettings, nullptr, fileDialogs)),
      m_saveDialog(std::make_unique<FileDialog>(FileDialog::Kind::Save, kPortSaveDialogSettings, nullptr, fileDialogs)),
      m_allFromDialog(
          std::make_unique<FileDialog>(FileDialog::Kind::OpenSeveral, kPortFromDialogSettings, nullptr, fileDialogs)),
      m_folderDialog(
          std::make_unique<FileDialog>(FileDialog::Kind::Folder, kCheckPatchesDialogSettings, nullptr, fileDialogs)),
      m_commands(checks, *this)
{
    // These two titles are fixed for good; the single FROM dialog's title is set on every call to
    // runPortFromDialog.
    m_allFromDialog->setTitle(std::string(kPortAllFromDialogTitle));
    m_folderDialog->setTitle(std::string(kSavePortedFolderDialogTitle));
    m_poll->setInterval(kSurveyPollMilliseconds);
    // The timer is a child of this object, so it goes with it.
    connect(m_poll, &QTimer::timeout, this, [this] { m_commands.pollPort(); });
}

PatchPorts::~PatchPorts() = default;

std::optional<std::filesystem::path> PatchPorts::runPortFromDialog(const std::string& title,
                                                                   const std::filesystem::path& folder)
{
    // The owner is asked for afresh on each run because boxOwner() changes as the Patch check
    // window is shown or not.
    m_fromDialog->setTitle(title);
    m_fromDialog->openIn(folder);
    m_fromDialog->setOwner(m_host.boxOwner());
    return m_fromDialog->execute();
}

std::optional<std::filesystem::path> PatchPorts::runPortSaveDialog(const std::filesystem::path& suggested)
{
    m_saveDialog->suggestName(suggested);
    m_saveDialog->setOwner(m_host.boxOwner());
    return m_saveDialog->execute();
}

std::optional<std::vector<std::filesystem::path>> PatchPorts::runPortAllFromDialog(const std::filesystem::path& folder)
{
    m_allFromDialog->openIn(folder);
    m_allFromDialog->setOwner(m_host.boxOwner());
    return m_allFromDialog->executeSeveral();
}

std::optional<std::filesystem::path> PatchPorts::runSavePortedFolderDialog(const std::filesystem::path& folder)
{
    m_folderDialog->openIn(folder);
    m_folderDialog->setOwner(m_host.boxOwner());
    return m_folderDialog->execute();
}

void PatchPorts::showPortReport(const std::string& caption, const std::string& text)
{
    // Made once, as a child of whichever window owns boxes at that first call; later reports reuse
    // it even if the owner has changed since.
    if (m_report == nullptr)
        m_report = new RecordChecksWindow(m_host.boxOwner());
    // Both strings are read as UTF-8 with their byte length given, so no terminator is needed.
    m_report->showText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Raising and activating brings the window forward when it is already open behind another one.
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}

void PatchPorts::showMessageBox(const MessageBoxRequest& request)
{
    // Boxes not marked ownedByMainWindow get no owner at all.
    m_messageBoxes.show(request, request.ownedByMainWindow ? m_host.boxOwner() : nullptr);
}

QuestionAnswer PatchPorts::askQuestion(const QuestionRequest& request)
{
    return m_messageBoxes.ask(request, m_host.boxOwner());
}

void PatchPorts::startPortPolling() { m_poll->start(); }

void PatchPorts::stopPortPolling() { m_poll->stop(); }

void PatchPorts::showPortProgress(const std::string& text, bool cancellable)
{
    // Port progress shows in the same place as a survey's progress.
    m_host.showSurveyProgress(text, cancellable);
}

} // namespace dravik::qt
