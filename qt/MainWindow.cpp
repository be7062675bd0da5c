/*
 * Builds the main window's controls from the form's description and serves as the Qt view of
 * MainWindowCommands. The constructor creates every control and fills m_controls in the order of
 * the Control enumeration. It then sets the tab order, shows the startup text and creates the
 * Patch check host. Only after that does it route each control's events to
 * MainWindowCommands::handle. The view methods mostly forward to the memo, gauge, dialogs and
 * message boxes. dispatchWaitingMessages and setInputHeld let a long command keep the window
 * painted while its input is held.
 */
#include "MainWindow.h"

#include "Dialogs.h"
#include "FormLayout.h"
#include "Gauge.h"
#include "InputHold.h"
#include "Links.h"
#include "MachineMemory.h"
#include "Memo.h"
#include "MemoBudget.h"
#include "MessageBoxes.h"
#include "PatchCheckWindow.h"
#include "WebBrowser.h"
#include "WindowSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>

#include <utility>

namespace dravik {

MainWindow* g_mainWindow = nullptr;

// A null seam falls back to the product's dialogs and message boxes. Members are built in
// declaration order, so m_commands, given *this, is built after the seams, while the controls it
// reaches exist only once the body has run.
MainWindow::MainWindow(QWidget* owner, MainWindowSeams seams)
    : QWidget(owner, qt::kFormWindowFlags),
      m_fileDialogs(seams.fileDialogs != nullptr ? *seams.fileDialogs : qt::systemFileDialogs()),
      m_messageBoxes(seams.messageBoxes != nullptr ? *seams.messageBoxes : qt::systemMessageBoxes()),
      m_onDispatch(std::move(seams.onDispatch)), m_commands(*this)
{
    namespace layout = main_window;
    qt::placeForm(*this, layout::kFrame);

    scanGauge = new qt::Gauge(this);
    qt::place(*scanGauge, layout::kScanGauge);

    makerLink = new qt::ClickableLabel(QString::fromUtf8(layout::kMakerLink.caption), this);
    makerLink->setFont(qt::formFont()); // its own font: the hover style changes the label alone
    QPalette linkColours = makerLink->palette();
    linkColours.setColor(QPalette::WindowText, qt::colourOf(layout::kMakerLinkTextRgb));
    makerLink->setPalette(linkColours);
    qt::place(*makerLink, layout::kMakerLink);

    sponsorBanner = new qt::ClickableLabel(this);
    sponsorBanner->setPixmap(QPixmap(QStringLiteral(":/dravik/banner.jpg")));
    qt::place(*sponsorBanner, layout::kSponsorBanner);
    sponsorBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    openButton = qt::makePushButton(this, layout::kOpenButton);

    // The memo's size budget is derived from the machine's physical memory through
    // listingMemoBudget.
    listingMemo = new qt::Memo(this, listingMemoBudget(physicalMemoryBytes()));
    qt::place(*listingMemo, layout::kListingMemo);
    listingMemo->setFont(qt::fontOf(kMemoFont));
    listingMemo->setColours(qt::colourOf(layout::kMemoBackgroundRgb), qt::colourOf(layout::kMemoTextRgb));

    copyButton = qt::makePushButton(this, layout::kCopyButton);
    saveButton = qt::makePushButton(this, layout::kSaveButton);
    helpButton = qt::makePushButton(this, layout::kHelpButton);

    // Both dialogs ask through the runner chosen above, so a test's seam answers them too.
    openDialog = new qt::FileDialog(qt::FileDialog::Kind::Open, kOpenImageDialogSettings, this, m_fileDialogs);
    saveDialog = new qt::FileDialog(qt::FileDialog::Kind::Save, kSaveListingDialogSettings, this, m_fileDialogs);

    // In the order of layout::Control.
    m_controls = {scanGauge, makerLink, sponsorBanner, openButton, listingMemo, copyButton, saveButton, helpButton};
    // Each entry of kTabOrder is mapped to its widget through control(), which is why m_controls
    // must be filled first.
    qt::setTabOrder(layout::kTabOrder, [this](layout::Control c) { return control(c); });

    // The startup text and the Patch check host come before the loop below, so no control event
    // reaches the commands while the window is half built.
    m_commands.showStartupText();
    m_patchCheckHost = std::make_unique<qt::PatchCheckHost>(*this, m_commands, *listingMemo);

    // Each lambda captures which, so handle learns the control the event came from; the cast
    // relies on Control's values running from 0 to kControlCount - 1.
    for (int i = 0; i < layout::kControlCount; ++i) {
        const auto which = static_cast<layout::Control>(i);
        qt::reportEvents(*control(which), [this, which](ControlEvent event) { m_commands.handle(which, event); });
    }
}

MainWindow::~MainWindow()
{
    // FileDialog is not a QObject parented to the window, so the window deletes both dialogs
    // itself.
    delete openDialog;
    delete saveDialog;
}

void MainWindow::openImageFile(const std::filesystem::path& path) { m_commands.openImageFile(path); }

void MainWindow::closeEvent(QCloseEvent* event)
{
    // When the commands refuse, ignoring the event keeps the window open; otherwise QWidget's
    // handler accepts it.
    if (!m_commands.requestClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---- the Qt view

LineList& MainWindow::memoLines() { return listingMemo->lines(); }

void MainWindow::memoFlushLines() { listingMemo->lines().flush(); }

void MainWindow::writeMemoText(ByteSink& sink) { listingMemo->writeWindows1252Text(sink); }

void MainWindow::memoSetSelection(int start, int length) { listingMemo->setSelection(start, length); }

void MainWindow::memoSelectAll()
{
    listingMemo->lines().flush();
    listingMemo->selectAll();
}

void MainWindow::memoCopyToClipboard() { listingMemo->copyTextToClipboard(); }

ProgressGauge& MainWindow::progressGauge() { return *scanGauge; }

std::optional<std::filesystem::path> MainWindow::runOpenDialog() { return openDialog->execute(); }

std::optional<std::filesystem::path> MainWindow::runSaveDialog() { return saveDialog->execute(); }

void MainWindow::showMessageBox(const MessageBoxRequest& request)
{
    // Only a request marked as owned by the main window gets it as the owner; any other request
    // gets none.
    m_messageBoxes.show(request, request.ownedByMainWindow ? this : nullptr);
}

void MainWindow::openInBrowser(const std::string& address) { qt::openInBrowser(address); }

void MainWindow::setLinkFontStyle(unsigned styles) { qt::setFontStyle(*makerLink, styles); }

void MainWindow::dispatchWaitingMessages()
{
    // The memo takes the pending lines first, so the paints dispatched below show the newest text.
    listingMemo->lines().flush();
    if (m_onDispatch)
        m_onDispatch();
    // Every waiting event is delivered here, input included; callers hold input with
    // setInputHeld(true) so that no other command starts meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MainWindow::setInputHeld(bool held)
{
    // A second hold keeps the existing one; a release destroys it, which removes its filter from
    // the application.
    if (held && !m_inputHold)
        m_inputHold = std::make_unique<qt::InputHold>();
    else if (!held)
        m_inputHold.reset();
}

// close() sends a close event, so closeEvent still asks the commands first.
void MainWindow::closeMainWindow() { close(); }

} // namespace dravik
