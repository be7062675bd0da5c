#include "app/Unit1.h"

#include "app/HelpText.h"
#include "app/StartupText.h"
#include "patch/LineList.h"
#include "patch/OpenCommand.h"
#include "patch/PlatformError.h"
#include "patch/ProgressGauge.h"
#include "patch/Settings.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/InputHold.h"
#include "platform/Label.h"
#include "platform/Memo.h"
#include "platform/MessageBoxes.h"
#include "platform/TCGauge.h"
#include "platform/WebBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>

#include <utility>

namespace dravik {

TForm1* Form1 = nullptr;

namespace {

std::function<void()>& dispatchObserver()
{
    static std::function<void()> instance;
    return instance;
}

// The memo's lines as the open command writes them.
class MemoLineList final : public LineList {
public:
    explicit MemoLineList(platform::MemoLines& lines) : m_lines(lines) {}
    void clear() override { m_lines.clear(); }
    void add(std::string_view line) override { m_lines.add(line); }
    void deleteAt(int index) override { m_lines.deleteAt(index); }
    int count() const override { return m_lines.count(); }

private:
    platform::MemoLines& m_lines;
};

class GaugeAdapter final : public ProgressGauge {
public:
    explicit GaugeAdapter(platform::TCGauge& gauge) : m_gauge(gauge) {}
    void setMaxValue(std::int32_t value) override { m_gauge.setMaxValue(value); }
    void setProgress(std::int32_t value) override { m_gauge.setProgress(value); }

private:
    platform::TCGauge& m_gauge;
};

// Writes the listing to path. A file is replaced whole or not at all: a failed save leaves an existing file as
// it was and no partial file behind. A path that names something else than a file (a device, a FIFO) is written
// directly, since replacing it would put a file in its place.
void writePatchFile(const QString& path, const std::string& text)
{
    const std::string cannotCreate = messages::withPath(messages::kCannotCreate, path.toStdString());
    const auto size = static_cast<qint64>(text.size());
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw PlatformError(cannotCreate);
        if (device.write(text.data(), size) != size)
            throw PlatformError(messages::kWriteError);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(cannotCreate);
    if (file.write(text.data(), size) != size) {
        file.cancelWriting();
        throw PlatformError(messages::kWriteError);
    }
    if (!file.commit())
        throw PlatformError(file.error() == QFileDevice::WriteError ? std::string(messages::kWriteError)
                                                                    : cannotCreate);
}

} // namespace

void TForm1::setDispatchObserverForTesting(std::function<void()> observer)
{
    dispatchObserver() = std::move(observer);
}

TForm1::TForm1(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Dravik"));
    setFont(platform::formFont());
    setFixedSize(690, 546);
    move(227, 133);

    CProgress = new platform::TCGauge(this);
    CProgress->setGeometry(88, 8, 593, 25);
    CProgress->setFocusPolicy(Qt::NoFocus);

    cmdLink = new platform::Label(QStringLiteral("Tolmera"), this);
    cmdLink->setFont(platform::formFont()); // its own font: the hover style changes the label alone
    QPalette linkColours = cmdLink->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    cmdLink->setPalette(linkColours);
    cmdLink->setCursor(Qt::PointingHandCursor);
    cmdLink->setFocusPolicy(Qt::NoFocus);
    cmdLink->move(8, 416);
    cmdLink->adjustSize();
    cmdLink->resize(cmdLink->width(), 13);

    Image1 = new platform::Label(this);
    Image1->setPixmap(QPixmap(QStringLiteral(":/dravik/banner.jpg")));
    Image1->setGeometry(8, 448, 670, 90);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setFocusPolicy(Qt::NoFocus);

    cmdOpenFile = platform::makePushButton(this, "Open Fubu", {8, 8, 75, 25});

    Memo1 = new platform::Memo(this);
    Memo1->setGeometry(8, 48, 673, 361);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setPixelSize(11);
    memoFont.setStyleHint(QFont::TypeWriter);
    Memo1->setFont(memoFont);
    Memo1->setColours(QColor(192, 192, 192), QColor(0, 0, 128)); // clSilver, clNavy

    cmdCopy = platform::makePushButton(this, "copy to clipboard", {480, 416, 97, 25});
    cmdSaveVkp = platform::makePushButton(this, "save vkp", {376, 416, 97, 25});
    cmdHelp = platform::makePushButton(this, "help / about", {584, 416, 97, 25});

    OpenDialog1 = new platform::FileDialog(platform::FileDialog::Kind::Open, this);
    OpenDialog1->setDefaultExtension(QStringLiteral("bin"));
    OpenDialog1->setFilters({QStringLiteral("Fullflash (*.bin)"), QStringLiteral("Martech Fullflash (*.fls)"),
                             QStringLiteral("all Files (*)")});
    SaveDialog1 = new platform::FileDialog(platform::FileDialog::Kind::Save, this);
    SaveDialog1->setDefaultExtension(QStringLiteral("vkp"));
    SaveDialog1->setFilters({QStringLiteral("v_Klay Patch (*.vkp)"), QStringLiteral("Text File (*.txt)"),
                             QStringLiteral("all Files (*)")});

    setTabOrder(cmdOpenFile, Memo1);
    setTabOrder(Memo1, cmdCopy);
    setTabOrder(cmdCopy, cmdSaveVkp);
    setTabOrder(cmdSaveVkp, cmdHelp);

    for (const std::string& line : startupText())
        Memo1->lines().add(line);
    Memo1->lines().flush();
    Memo1->moveCursor(QTextCursor::Start);

    connect(cmdOpenFile, &QPushButton::clicked, this, [this] { cmdOpenFileClick(cmdOpenFile); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopyClick(cmdCopy); });
    connect(cmdSaveVkp, &QPushButton::clicked, this, [this] { cmdSaveVkpClick(cmdSaveVkp); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelpClick(cmdHelp); });
    connect(cmdLink, &platform::Label::clicked, this, [this] { cmdLinkClick(cmdLink); });
    connect(cmdLink, &platform::Label::mouseEntered, this, [this] { cmdLinkMouseEnter(cmdLink); });
    connect(cmdLink, &platform::Label::mouseLeft, this, [this] { cmdLinkMouseLeave(cmdLink); });
    connect(Image1, &platform::Label::clicked, this, [this] { Image1Click(Image1); });
}

TForm1::~TForm1()
{
    delete OpenDialog1;
    delete SaveDialog1;
}

void TForm1::dispatchWaitingMessages()
{
    Memo1->lines().flush();
    if (dispatchObserver())
        dispatchObserver()();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_openRunning) {
        // The open command runs on to its end; the window closes when it returns.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::cmdOpenFileClick(QObject*)
{
    platform::runGuarded([this] {
        if (!OpenDialog1->execute())
            return;
        m_openRunning = true;
        // Also when loading fails: the memo shows the loading notice before the error box.
        const auto endOfRun = qScopeGuard([this] {
            Memo1->lines().flush();
            m_openRunning = false;
        });
        // Clicks and keys during the run are dropped: a nested open or help would mix two listings.
        platform::InputHold hold;
        MemoLineList lines(Memo1->lines());
        GaugeAdapter gauge(*CProgress);
        runOpenCommand(QFile::encodeName(OpenDialog1->fileName()).toStdString(), lines, gauge,
                       [this] { dispatchWaitingMessages(); });
    });
    // A close requested during the run takes effect now, after the listing (or the error) has been shown.
    if (m_closeRequested)
        close();
}

void TForm1::cmdCopyClick(QObject*)
{
    platform::runGuarded([this] { Memo1->copyAllToClipboard(); });
}

void TForm1::cmdLinkClick(QObject*)
{
    platform::runGuarded(
        [] { platform::openInBrowser(QStringLiteral("http://") + QString::fromUtf8(settings::kMakerHost)); });
}

void TForm1::cmdLinkMouseEnter(QObject* sender)
{
    if (auto* label = qobject_cast<QWidget*>(sender))
        platform::setFontStyle(*label, platform::Underline);
}

void TForm1::cmdLinkMouseLeave(QObject* sender)
{
    if (auto* label = qobject_cast<QWidget*>(sender))
        platform::setFontStyle(*label, 0);
}

void TForm1::cmdSaveVkpClick(QObject*)
{
    platform::runGuarded([this] {
        if (!SaveDialog1->execute())
            return;
        const QString path = SaveDialog1->fileName();
        writePatchFile(path, Memo1->windows1252Text());
        platform::showMessageBox(
            {this, path + QStringLiteral(" saved."), QStringLiteral("Dravik"), platform::MessageIcon::Information});
    });
}

void TForm1::cmdHelpClick(QObject*)
{
    platform::runGuarded([this] {
        platform::MemoLines& lines = Memo1->lines();
        lines.clear();
        for (std::string_view line : kHelpText)
            lines.add(line);
        lines.flush();
        Memo1->setSelection(1, 5);
    });
}

void TForm1::Image1Click(QObject*)
{
    platform::runGuarded([] { platform::openInBrowser(QString::fromUtf8(settings::kSponsorShopUrl)); });
}

} // namespace dravik
