/*
 * Builds the fixed-size main window, creates and places its controls, and connects each control's
 * signal to a handler that passes straight on to Form1Commands. The same object is the Form1View
 * those commands call back to read and fill the memo, run the open and save dialogs, show boxes,
 * drive the gauge, hold input and dispatch waiting events. The commands take *this before any
 * control exists and are first called for the startup text only once every control is built. The
 * dispatch observer is one function-local static shared by every instance.
 */
#include "Unit1.h"

#include "Controls.h"
#include "Dialogs.h"
#include "InputHold.h"
#include "Label.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "TCGauge.h"
#include "WebBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>

#include <utility>

namespace dravik {

TForm1* Form1 = nullptr;

namespace {
// Built at first use and empty until a test sets one; dispatchWaitingMessages checks that it is
// set before calling it.
std::function<void()>& dispatchObserver()
{
    static std::function<void()> instance;
    return instance;
}
} // namespace

void TForm1::setDispatchObserverForTesting(std::function<void()> observer) { dispatchObserver() = std::move(observer); }

// With CustomizeWindowHint only the listed title-bar parts appear, so there is no maximise button;
// together with setFixedSize below, the window cannot be resized.
TForm1::TForm1(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_commands(*this)
{
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFont(qt::formFont());
    setFixedSize(690, 546);
    move(227, 133);

    CProgress = new qt::TCGauge(this);
    CProgress->setGeometry(88, 8, 593, 25);
    CProgress->setFocusPolicy(Qt::NoFocus);

    cmdLink = new qt::Label(QStringLiteral("Tolmera"), this);
    cmdLink->setFont(qt::formFont()); // its own font: the hover style changes the label alone
    QPalette linkColours = cmdLink->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    cmdLink->setPalette(linkColours);
    cmdLink->setCursor(Qt::PointingHandCursor);
    cmdLink->setFocusPolicy(Qt::NoFocus);
    cmdLink->move(8, 416);
    cmdLink->adjustSize();
    // adjustSize fits the width to the text; the height is then set back to 13 pixels, whatever
    // the font would give.
    cmdLink->resize(cmdLink->width(), 13);

    Image1 = new qt::Label(this);
    Image1->setPixmap(QPixmap(QStringLiteral(":/dravik/banner.jpg")));
    Image1->setGeometry(8, 448, 670, 90);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setFocusPolicy(Qt::NoFocus);

    cmdOpenFile = qt::makePushButton(this, "Open Fubu", {8, 8, 75, 25});

    Memo1 = new qt::Memo(this);
    Memo1->setGeometry(8, 48, 673, 361);
    // The TypeWriter hint lets Qt fall back to another fixed-pitch font if Courier New is not
    // installed.
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setPixelSize(11);
    memoFont.setStyleHint(QFont::TypeWriter);
    Memo1->setFont(memoFont);
    Memo1->setColours(QColor(192, 192, 192), QColor(0, 0, 128)); // clSilver, clNavy

    cmdCopy = qt::makePushButton(this, "copy to clipboard", {480, 416, 97, 25});
    cmdSaveVkp = qt::makePushButton(this, "save vkp", {376, 416, 97, 25});
    cmdHelp = qt::makePushButton(this, "help / about", {584, 416, 97, 25});

    // Only these two are deleted in the destructor; the controls made with this window as parent
    // are deleted by Qt along with it.
    OpenDialog1 = new qt::FileDialog(qt::FileDialog::Kind::Open, kOpenDialog1Settings, this);
    SaveDialog1 = new qt::FileDialog(qt::FileDialog::Kind::Save, kSaveDialog1Settings, this);

    // Tabbing runs open, memo, copy, save vkp, help.
    setTabOrder(cmdOpenFile, Memo1);
    setTabOrder(Memo1, cmdCopy);
    setTabOrder(cmdCopy, cmdSaveVkp);
    setTabOrder(cmdSaveVkp, cmdHelp);

    // The startup text is written after every control exists and before any signal is connected.
    m_commands.FormShowStartupText();

    // Each handler is given its control as the sender, but none of them uses it.
    connect(cmdOpenFile, &QPushButton::clicked, this, [this] { cmdOpenFileClick(cmdOpenFile); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopyClick(cmdCopy); });
    connect(cmdSaveVkp, &QPushButton::clicked, this, [this] { cmdSaveVkpClick(cmdSaveVkp); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelpClick(cmdHelp); });
    connect(cmdLink, &qt::Label::clicked, this, [this] { cmdLinkClick(cmdLink); });
    connect(cmdLink, &qt::Label::mouseEntered, this, [this] { cmdLinkMouseEnter(cmdLink); });
    connect(cmdLink, &qt::Label::mouseLeft, this, [this] { cmdLinkMouseLeave(cmdLink); });
    connect(Image1, &qt::Label::clicked, this, [this] { Image1Click(Image1); });
}

TForm1::~TForm1()
{
    delete OpenDialog1;
    delete SaveDialog1;
}

// ---- the handlers hand on to the commands

void TForm1::cmdOpenFileClick(QObject*) { m_commands.cmdOpenFileClick(); }
void TForm1::cmdCopyClick(QObject*) { m_commands.cmdCopyClick(); }
void TForm1::cmdLinkClick(QObject*) { m_commands.cmdLinkClick(); }
void TForm1::cmdLinkMouseEnter(QObject*) { m_commands.cmdLinkMouseEnter(); }
void TForm1::cmdLinkMouseLeave(QObject*) { m_commands.cmdLinkMouseLeave(); }
void TForm1::cmdSaveVkpClick(QObject*) { m_commands.cmdSaveVkpClick(); }
void TForm1::cmdHelpClick(QObject*) { m_commands.cmdHelpClick(); }
void TForm1::Image1Click(QObject*) { m_commands.Image1Click(); }

// When closeQuery answers false the event is ignored and the window stays open; otherwise the base
// class closes it.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (!m_commands.closeQuery()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---- the Qt view

LineList& TForm1::memoLines() { return Memo1->lines(); }

void TForm1::memoFlushLines() { Memo1->lines().flush(); }

std::string TForm1::memoText() { return Memo1->windows1252Text(); }

void TForm1::memoSetSelection(int start, int length) { Memo1->setSelection(start, length); }

// Lines still pending are flushed first so the selection takes in every line added so far.
void TForm1::memoSelectAll()
{
    Memo1->lines().flush();
    Memo1->selectAll();
}

void TForm1::memoCopyToClipboard() { Memo1->copyTextToClipboard(); }

ProgressGauge& TForm1::progressGauge() { return *CProgress; }

std::optional<std::filesystem::path> TForm1::runOpenDialog() { return OpenDialog1->execute(); }

std::optional<std::filesystem::path> TForm1::runSaveDialog() { return SaveDialog1->execute(); }

// Boxes not marked ownedByMainWindow get no owner.
void TForm1::showMessageBox(const MessageBoxRequest& request)
{
    qt::showMessageBox(request, request.ownedByMainWindow ? this : nullptr);
}

void TForm1::openInBrowser(const std::string& address) { qt::openInBrowser(address); }

void TForm1::setLinkFontStyle(unsigned styles) { qt::setFontStyle(*cmdLink, styles); }

// The flush comes first so the new lines are in the memo before processEvents repaints it;
// processing all events also lets input and other windows be handled while a long command runs.
void TForm1::dispatchWaitingMessages()
{
    Memo1->lines().flush();
    if (dispatchObserver())
        dispatchObserver()();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A second held call keeps the existing hold rather than stacking one, so a single false call ends
// it whatever came before.
void TForm1::setInputHeld(bool held)
{
    if (held && !m_inputHold)
        m_inputHold = std::make_unique<qt::InputHold>();
    else if (!held)
        m_inputHold.reset();
}

// close() goes through closeEvent, so closeQuery can still keep the window open.
void TForm1::closeMainWindow() { close(); }

} // namespace dravik
