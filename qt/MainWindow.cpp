#include "MainWindow.h"

#include "Controls.h"
#include "Dialogs.h"
#include "Gauge.h"
#include "InputHold.h"
#include "Label.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "WebBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>

#include <utility>

namespace dravik {

MainWindow* g_mainWindow = nullptr;

namespace {
std::function<void()>& dispatchObserver()
{
    static std::function<void()> instance;
    return instance;
}
} // namespace

void MainWindow::setDispatchObserverForTesting(std::function<void()> observer)
{
    dispatchObserver() = std::move(observer);
}

MainWindow::MainWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_commands(*this)
{
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFont(qt::formFont());
    setFixedSize(690, 546);
    move(227, 133);

    scanGauge = new qt::Gauge(this);
    scanGauge->setGeometry(88, 8, 593, 25);
    scanGauge->setFocusPolicy(Qt::NoFocus);

    makerLink = new qt::Label(QStringLiteral("Tolmera"), this);
    makerLink->setFont(qt::formFont()); // its own font: the hover style changes the label alone
    QPalette linkColours = makerLink->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    makerLink->setPalette(linkColours);
    makerLink->setCursor(Qt::PointingHandCursor);
    makerLink->setFocusPolicy(Qt::NoFocus);
    makerLink->move(8, 416);
    makerLink->adjustSize();
    makerLink->resize(makerLink->width(), 13);

    sponsorBanner = new qt::Label(this);
    sponsorBanner->setPixmap(QPixmap(QStringLiteral(":/dravik/banner.jpg")));
    sponsorBanner->setGeometry(8, 448, 670, 90);
    sponsorBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sponsorBanner->setCursor(Qt::PointingHandCursor);
    sponsorBanner->setFocusPolicy(Qt::NoFocus);

    openButton = qt::makePushButton(this, "Open Fubu", {8, 8, 75, 25});

    listingMemo = new qt::Memo(this);
    listingMemo->setGeometry(8, 48, 673, 361);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setPixelSize(11);
    memoFont.setStyleHint(QFont::TypeWriter);
    listingMemo->setFont(memoFont);
    listingMemo->setColours(QColor(192, 192, 192), QColor(0, 0, 128)); // clSilver, clNavy

    copyButton = qt::makePushButton(this, "copy to clipboard", {480, 416, 97, 25});
    saveButton = qt::makePushButton(this, "save vkp", {376, 416, 97, 25});
    helpButton = qt::makePushButton(this, "help / about", {584, 416, 97, 25});

    openDialog = new qt::FileDialog(qt::FileDialog::Kind::Open, kOpenImageDialogSettings, this);
    saveDialog = new qt::FileDialog(qt::FileDialog::Kind::Save, kSaveListingDialogSettings, this);

    setTabOrder(openButton, listingMemo);
    setTabOrder(listingMemo, copyButton);
    setTabOrder(copyButton, saveButton);
    setTabOrder(saveButton, helpButton);

    m_commands.showStartupText();

    connect(openButton, &QPushButton::clicked, this, [this] { openImage(openButton); });
    connect(copyButton, &QPushButton::clicked, this, [this] { copyListing(copyButton); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveListing(saveButton); });
    connect(helpButton, &QPushButton::clicked, this, [this] { showHelp(helpButton); });
    connect(makerLink, &qt::Label::clicked, this, [this] { openMakerSite(makerLink); });
    connect(makerLink, &qt::Label::mouseEntered, this, [this] { underlineMakerLink(makerLink); });
    connect(makerLink, &qt::Label::mouseLeft, this, [this] { plainMakerLink(makerLink); });
    connect(sponsorBanner, &qt::Label::clicked, this, [this] { openSponsorShop(sponsorBanner); });
}

MainWindow::~MainWindow()
{
    delete openDialog;
    delete saveDialog;
}

// ---- the handlers hand on to the commands

void MainWindow::openImage(QObject*) { m_commands.openImage(); }
void MainWindow::copyListing(QObject*) { m_commands.copyListing(); }
void MainWindow::openMakerSite(QObject*) { m_commands.openMakerSite(); }
void MainWindow::underlineMakerLink(QObject*) { m_commands.underlineMakerLink(); }
void MainWindow::plainMakerLink(QObject*) { m_commands.plainMakerLink(); }
void MainWindow::saveListing(QObject*) { m_commands.saveListing(); }
void MainWindow::showHelp(QObject*) { m_commands.showHelp(); }
void MainWindow::openSponsorShop(QObject*) { m_commands.openSponsorShop(); }

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_commands.closeQuery()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---- the Qt view

LineList& MainWindow::memoLines() { return listingMemo->lines(); }

void MainWindow::memoFlushLines() { listingMemo->lines().flush(); }

std::string MainWindow::memoText() { return listingMemo->windows1252Text(); }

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
    qt::showMessageBox(request, request.ownedByMainWindow ? this : nullptr);
}

void MainWindow::openInBrowser(const std::string& address) { qt::openInBrowser(address); }

void MainWindow::setLinkFontStyle(unsigned styles) { qt::setFontStyle(*makerLink, styles); }

void MainWindow::dispatchWaitingMessages()
{
    listingMemo->lines().flush();
    if (dispatchObserver())
        dispatchObserver()();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MainWindow::setInputHeld(bool held)
{
    if (held && !m_inputHold)
        m_inputHold = std::make_unique<qt::InputHold>();
    else if (!held)
        m_inputHold.reset();
}

void MainWindow::closeMainWindow() { close(); }

} // namespace dravik
