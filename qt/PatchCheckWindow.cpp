#include "PatchCheckWindow.h"

#include "Dialogs.h"
#include "MainWindow.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "PatchPorts.h"
#include "WindowSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

namespace dravik::qt {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The local files that a drag carries, or none when it carries anything else too.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data)
{
    std::vector<std::filesystem::path> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.push_back(pathFromQString(url.toLocalFile()));
    }
    return paths;
}

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                         Qt::MSWindowsFixedSizeDialogHint;

} // namespace

PatchCheckWindow::PatchCheckWindow(QWidget* owner) : QWidget(owner, kWindowFlags)
{
    namespace layout = patch_check_window;
    placeForm(*this, layout::kFrame);

    table = new QTableWidget(0, static_cast<int>(layout::kColumnHeadings.size()), this);
    place(*table, layout::kTable);
    QStringList headings;
    for (std::size_t i = 0; i < layout::kColumnHeadings.size(); ++i) {
        headings.append(QString::fromUtf8(layout::kColumnHeadings[i]));
        table->setColumnWidth(static_cast<int>(i), layout::kColumnWidths[i]);
    }
    table->setHorizontalHeaderLabels(headings);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);

    clashesLabel = new QLabel(QString::fromUtf8(layout::kClashesLabel.caption), this);
    place(*clashesLabel, layout::kClashesLabel);
    clashes = new QPlainTextEdit(this);
    place(*clashes, layout::kClashes);
    clashes->setReadOnly(true);
    clashes->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Made in the order of their places, left to right: the order Tab takes.
    portButton = makePushButton(this, patch_port_window::kPortButton);
    applyToCopyButton = makePushButton(this, layout::kApplyToCopyButton);
    saveBundleButton = makePushButton(this, layout::kSaveBundleButton);
    copyButton = makePushButton(this, layout::kCopyButton);
    progressLabel = new QLabel(this);
    place(*progressLabel, layout::kProgressLabel);
    cancelButton = makePushButton(this, layout::kCancelButton);
    cancelButton->setEnabled(false);

    connect(copyButton, &QPushButton::clicked, this, &PatchCheckWindow::copyRequested);
    connect(cancelButton, &QPushButton::clicked, this, &PatchCheckWindow::cancelRequested);
    connect(saveBundleButton, &QPushButton::clicked, this, &PatchCheckWindow::saveBundleRequested);
    connect(applyToCopyButton, &QPushButton::clicked, this, &PatchCheckWindow::applyToCopyRequested);
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0 && (item->flags() & Qt::ItemIsUserCheckable))
            emit rowChosen(item->row(), item->checkState() == Qt::Checked);
    });
    connect(portButton, &QPushButton::clicked, this, [this] {
        const QList<QTableWidgetSelectionRange> selected = table->selectedRanges();
        emit portRequested(selected.isEmpty() ? -1 : selected.front().topRow());
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { emit rowDoubleClicked(row); });
}

void PatchCheckWindow::showReport(const PatchCheckReport& report)
{
    const QSignalBlocker filling(table); // the check boxes as the report has them, not as clicks
    table->clearContents();
    table->setRowCount(static_cast<int>(report.rows.size()));
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const PatchCheckRow& row = report.rows[i];
        const int r = static_cast<int>(i);
        auto* name = new QTableWidgetItem(fromUtf8(row.name));
        if (row.choosable)
            name->setCheckState(row.chosen ? Qt::Checked : Qt::Unchecked);
        else
            name->setFlags(name->flags() & ~Qt::ItemIsUserCheckable); // no box: it cannot be joined
        table->setItem(r, 0, name);
        auto* verdict = new QTableWidgetItem(fromUtf8(row.verdict));
        verdict->setForeground(colourOf(row.verdictRgb));
        table->setItem(r, 1, verdict);
        auto* records = new QTableWidgetItem(fromUtf8(row.records));
        records->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 2, records);
        table->setItem(r, 3, new QTableWidgetItem(fromUtf8(row.detail)));
        table->setItem(r, 4, new QTableWidgetItem(fromUtf8(row.title)));
        table->setItem(r, 5, new QTableWidgetItem(fromUtf8(row.firmware)));
    }
    QString lines;
    for (const std::string& clash : report.clashes) {
        if (!lines.isEmpty())
            lines += u'\n';
        lines += fromUtf8(clash);
    }
    clashes->setPlainText(lines);
}

RecordChecksWindow::RecordChecksWindow(QWidget* owner) : QWidget(owner, kWindowFlags)
{
    namespace layout = patch_check_window;
    placeForm(*this, layout::kRecordChecksFrame);
    text = new QPlainTextEdit(this);
    place(*text, layout::kRecordChecksText);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(fontOf(kMemoFont));
}

void RecordChecksWindow::showText(const QString& caption, const QString& checks)
{
    setWindowTitle(caption);
    text->setPlainText(checks);
}

PatchCheckHost::PatchCheckHost(MainWindow& mainWindow, MainWindowCommands& commands, Memo& memo)
    : m_mainWindow(mainWindow), m_memo(memo), m_surveyPoll(new QTimer(this)), m_commands(commands, *this),
      m_dialog(std::make_unique<FileDialog>(FileDialog::Kind::OpenSeveral, kCheckPatchesDialogSettings, &mainWindow,
                                            mainWindow.fileDialogs())),
      m_bundleDialog(std::make_unique<FileDialog>(FileDialog::Kind::Save, kSaveListingDialogSettings, &mainWindow,
                                                  mainWindow.fileDialogs())),
      m_copyDialog(std::make_unique<FileDialog>(FileDialog::Kind::Save, kPatchedCopyDialogSettings, &mainWindow,
                                                mainWindow.fileDialogs())),
      m_ports(std::make_unique<PatchPorts>(mainWindow, m_commands, mainWindow.fileDialogs(), mainWindow.messageBoxes()))
{
    // Files are taken anywhere on the window; the memo's viewport takes drops of its own (text), so it is
    // watched too.
    m_mainWindow.setAcceptDrops(true);
    m_mainWindow.installEventFilter(this);
    m_memo.viewport()->installEventFilter(this);
    m_memo.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_memo, &QWidget::customContextMenuRequested, this, &PatchCheckHost::showMemoMenu);
    m_surveyPoll->setInterval(kSurveyPollMilliseconds);
    connect(m_surveyPoll, &QTimer::timeout, this, [this] { m_commands.pollSurvey(); });
}

PatchCheckHost::~PatchCheckHost() = default;

void PatchCheckHost::showMemoMenu(const QPoint& at)
{
    // The memo's own menu, and the entry after it.
    const std::unique_ptr<QMenu> menu(m_memo.createStandardContextMenu());
    menu->addSeparator();
    const QAction* check = menu->addAction(
        QString::fromUtf8(kCheckPatchesMenuEntry.data(), static_cast<qsizetype>(kCheckPatchesMenuEntry.size())));
    if (menu->exec(m_memo.mapToGlobal(at)) == check)
        m_commands.checkPatchesFromDialog();
}

bool PatchCheckHost::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedFiles(drag->mimeData()).empty())
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::filesystem::path> paths = droppedFiles(drop->mimeData());
        if (paths.empty())
            break;
        drop->acceptProposedAction();
        m_commands.dropFiles(paths);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::optional<std::vector<std::filesystem::path>> PatchCheckHost::runCheckPatchesDialog()
{
    return m_dialog->executeSeveral();
}

PatchCheckWindow& PatchCheckHost::ensureWindow()
{
    if (m_window == nullptr) {
        m_window = new PatchCheckWindow(&m_mainWindow);
        connect(m_window, &PatchCheckWindow::copyRequested, this, [this] { m_commands.copyReport(); });
        connect(m_window, &PatchCheckWindow::cancelRequested, this, [this] { m_commands.cancelSurvey(); });
        connect(m_window, &PatchCheckWindow::portRequested, this, [this](int row) {
            m_ports->commands().portRow(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
        });
        connect(m_window, &PatchCheckWindow::rowDoubleClicked, this,
                [this](int row) { m_commands.showRecordChecks(static_cast<std::size_t>(row)); });
        connect(m_window, &PatchCheckWindow::rowChosen, this,
                [this](int row, bool chosen) { m_commands.setChosen(static_cast<std::size_t>(row), chosen); });
        connect(m_window, &PatchCheckWindow::saveBundleRequested, this, [this] { m_commands.saveBundle(); });
        connect(m_window, &PatchCheckWindow::applyToCopyRequested, this, [this] { m_commands.applyToCopy(); });
    }
    return *m_window;
}

void PatchCheckHost::showPatchCheck(const PatchCheckReport& report)
{
    ensureWindow().showReport(report);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PatchCheckHost::startSurveyPolling() { m_surveyPoll->start(); }

void PatchCheckHost::stopSurveyPolling() { m_surveyPoll->stop(); }

void PatchCheckHost::showSurveyProgress(const std::string& text, bool cancellable)
{
    PatchCheckWindow& window = ensureWindow();
    window.progressLabel->setText(fromUtf8(text));
    window.cancelButton->setEnabled(cancellable);
    if (!window.isVisible()) {
        window.show();
        window.raise();
        window.activateWindow();
    }
}

void PatchCheckHost::showRecordChecks(const std::string& caption, const std::string& text)
{
    if (m_recordChecks == nullptr)
        m_recordChecks = new RecordChecksWindow(&m_mainWindow);
    m_recordChecks->showText(fromUtf8(caption), fromUtf8(text));
    m_recordChecks->show();
    m_recordChecks->raise();
    m_recordChecks->activateWindow();
}

void PatchCheckHost::putTextOnClipboard(const std::string& text)
{
    QGuiApplication::clipboard()->setText(fromUtf8(text));
}

std::optional<std::filesystem::path> PatchCheckHost::runSaveBundleDialog(const std::filesystem::path& suggested)
{
    m_bundleDialog->suggestName(suggested);
    return m_bundleDialog->execute();
}

std::optional<std::filesystem::path> PatchCheckHost::runPatchedCopyDialog(const std::filesystem::path& suggested)
{
    m_copyDialog->suggestName(suggested);
    return m_copyDialog->execute();
}

void PatchCheckHost::showMessageBox(const MessageBoxRequest& request)
{
    m_mainWindow.messageBoxes().show(request, request.ownedByMainWindow ? &m_mainWindow : nullptr);
}

} // namespace dravik::qt
