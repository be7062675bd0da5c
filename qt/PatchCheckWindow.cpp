/*
 * Builds the Patch check window and the small window that shows one row's record checks, and
 * connects both to the main window's commands through PatchCheckHost. The check window turns its
 * buttons, filters, header clicks, ticks and double clicks into signals carrying report row
 * indices, mapped from table rows through m_shown. The host creates that window on first use,
 * forwards its signals to MainWindowCommands and PatchPorts, and accepts file drops on the main
 * window, the memo and the check window. It also runs the file dialogs and message boxes, owned by
 * whichever window is visible, and polls a running survey with a timer.
 */
#include "PatchCheckWindow.h"

#include "Dialogs.h"
#include "MainWindow.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "PatchPorts.h"
#include "WindowSupport.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

namespace dravik::qt {

namespace {

// Passes the size, so the whole std::string is converted, embedded NUL bytes included.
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
        // A single non-local URL discards every path gathered so far, so a mixed drag is treated
        // as carrying no files.
        if (!url.isLocalFile())
            return {};
        paths.push_back(pathFromQString(url.toLocalFile()));
    }
    return paths;
}

// A window the user can resize, without the minimise box: it belongs to the main window.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                                         Qt::WindowCloseButtonHint;

// Computes the control's rectangle from its stretch rule and the window's current size.
void placeIn(QWidget& control, const patch_check_window::Stretch& stretch, int width, int height)
{
    const LayoutRect r = patch_check_window::placeIn(stretch, width, height);
    control.setGeometry(r.left, r.top, r.width, r.height);
}

// The item is created without an owner; setItem makes the table own it. An empty tooltip leaves
// the item with none.
QTableWidgetItem* cell(const std::string& text, const std::string& tooltip = {})
{
    auto* item = new QTableWidgetItem(fromUtf8(text));
    if (!tooltip.empty())
        item->setToolTip(fromUtf8(tooltip));
    return item;
}

} // namespace

PatchCheckWindow::PatchCheckWindow(QWidget* owner) : QWidget(owner, kWindowFlags)
{
    namespace layout = patch_check_window;
    placeForm(*this, layout::kFrame);
    setMinimumSize(layout::kMinimumWidth, layout::kMinimumHeight);
    // Lifts any maximum size so the user can enlarge the window freely.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(layout::kWidth, layout::kHeight);
    setAcceptDrops(true);

    imageLine = new QLabel(this);
    place(*imageLine, layout::kImageLine);
    verdictFilter = new QComboBox(this);
    place(*verdictFilter, layout::kVerdictFilter);
    // The combo's index is emitted as the filter choice, and showReport sets it back from
    // report.verdictFilter, so index i must stand for verdict filter value i.
    for (const char* choice : layout::kVerdictFilterChoices)
        verdictFilter->addItem(QString::fromUtf8(choice));
    textFilter = new QLineEdit(this);
    place(*textFilter, layout::kTextFilter);
    textFilter->setPlaceholderText(QStringLiteral("filter: a name, title, detail or firmware"));
    textFilter->setClearButtonEnabled(true);
    tickAllButton = makePushButton(this, layout::kTickAllButton);
    tickNoneButton = makePushButton(this, layout::kTickNoneButton);

    // showReport fills columns 0 to 5, and kColumnWidths is read at each heading's index, so it
    // needs as many entries as there are headings.
    table = new QTableWidget(0, static_cast<int>(layout::kColumnHeadings.size()), this);
    place(*table, layout::kTable);
    QStringList headings;
    for (std::size_t i = 0; i < layout::kColumnHeadings.size(); ++i) {
        headings.append(QString::fromUtf8(layout::kColumnHeadings[i]));
        table->setColumnWidth(static_cast<int>(i), layout::kColumnWidths[i]);
    }
    table->setHorizontalHeaderLabels(headings);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setSectionsClickable(true);
    // Header clicks only emit sortRequested; the table never sorts itself, and rows appear in the
    // order report.shown gives.
    table->horizontalHeader()->setSortIndicatorShown(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single row selection lets the Port button read the one selected row from the first range.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);

    totalsLine = new QLabel(this);
    place(*totalsLine, layout::kTotalsLine);
    clashesLabel = new QLabel(QString::fromUtf8(layout::kClashesLabel.caption), this);
    place(*clashesLabel, layout::kClashesLabel);
    clashes = new QPlainTextEdit(this);
    place(*clashes, layout::kClashes);
    clashes->setReadOnly(true);
    clashes->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Made in the order of their places, left to right: the order Tab takes.
    portAllButton = makePushButton(this, patch_port_window::kPortAllButton);
    portButton = makePushButton(this, patch_port_window::kPortButton);
    applyToCopyButton = makePushButton(this, layout::kApplyToCopyButton);
    saveBundleButton = makePushButton(this, layout::kSaveBundleButton);
    copyButton = makePushButton(this, layout::kCopyButton);
    progressLabel = new QLabel(this);
    place(*progressLabel, layout::kProgressLabel);
    savePortedButton = makePushButton(this, patch_port_window::kSavePortedButton);
    cancelButton = makePushButton(this, layout::kCancelButton);
    // Stays disabled until showSurveyProgress enables it for a cancellable step.
    cancelButton->setEnabled(false);

    connect(copyButton, &QPushButton::clicked, this, &PatchCheckWindow::copyRequested);
    connect(cancelButton, &QPushButton::clicked, this, &PatchCheckWindow::cancelRequested);
    connect(saveBundleButton, &QPushButton::clicked, this, &PatchCheckWindow::saveBundleRequested);
    connect(applyToCopyButton, &QPushButton::clicked, this, &PatchCheckWindow::applyToCopyRequested);
    connect(tickAllButton, &QPushButton::clicked, this, [this] { emit chooseAllRequested(true); });
    connect(tickNoneButton, &QPushButton::clicked, this, [this] { emit chooseAllRequested(false); });
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { emit sortRequested(column); });
    // Both filter widgets emit the current values of both, so the receiver always gets the whole
    // filter.
    connect(verdictFilter, &QComboBox::currentIndexChanged, this,
            [this](int choice) { emit filterChanged(choice, textFilter->text()); });
    connect(textFilter, &QLineEdit::textChanged, this,
            [this](const QString& text) { emit filterChanged(verdictFilter->currentIndex(), text); });
    // itemChanged also fires for programmatic changes, but showReport and fillTicks block the
    // table's signals, so only a user toggling a name cell's box reaches rowChosen.
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0 && (item->flags() & Qt::ItemIsUserCheckable) && reportRow(item->row()) >= 0)
            emit rowChosen(reportRow(item->row()), item->checkState() == Qt::Checked);
    });
    connect(portAllButton, &QPushButton::clicked, this, &PatchCheckWindow::portAllRequested);
    connect(savePortedButton, &QPushButton::clicked, this, &PatchCheckWindow::savePortedRequested);
    connect(portButton, &QPushButton::clicked, this, [this] {
        const QList<QTableWidgetSelectionRange> selected = table->selectedRanges();
        // With nothing selected it emits -1, which the host turns into no row.
        emit portRequested(selected.isEmpty() ? -1 : reportRow(selected.front().topRow()));
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (reportRow(row) >= 0)
            emit rowDoubleClicked(reportRow(row));
    });
}

// Maps a table row to its report row through m_shown, giving -1 for a negative or too-large row.
// With m_shown {4, 1, 7}, table row 2 gives 7 and row 3 gives -1.
int PatchCheckWindow::reportRow(int tableRow) const
{
    return tableRow >= 0 && static_cast<std::size_t>(tableRow) < m_shown.size()
               ? static_cast<int>(m_shown[static_cast<std::size_t>(tableRow)])
               : -1;
}

void PatchCheckWindow::resizeEvent(QResizeEvent* event)
{
    // Every control is placed again from its stretch rule and the new width and height, overriding
    // the fixed places set in the constructor.
    QWidget::resizeEvent(event);
    namespace layout = patch_check_window;
    const int w = width();
    const int h = height();
    placeIn(*imageLine, layout::kImageLinePlace, w, h);
    placeIn(*verdictFilter, layout::kVerdictFilterPlace, w, h);
    placeIn(*textFilter, layout::kTextFilterPlace, w, h);
    placeIn(*tickAllButton, layout::kTickAllPlace, w, h);
    placeIn(*tickNoneButton, layout::kTickNonePlace, w, h);
    placeIn(*table, layout::kTablePlace, w, h);
    placeIn(*totalsLine, layout::kTotalsLinePlace, w, h);
    placeIn(*clashesLabel, layout::kClashesLabelPlace, w, h);
    placeIn(*clashes, layout::kClashesPlace, w, h);
    // A whole number of lines, none cut in half.
    const int lines = clashes->fontMetrics().lineSpacing() * layout::kClashesLines + 2 * clashes->frameWidth() +
                      2 * static_cast<int>(clashes->document()->documentMargin());
    // The box gets the whole-lines height but grows by at most 8 pixels: a placed height of 54
    // becomes 58, and one of 80 shrinks to 58.
    clashes->resize(clashes->width(), std::min(lines, clashes->height() + 8));
    placeIn(*progressLabel, layout::kProgressLabelPlace, w, h);
    placeIn(*savePortedButton, layout::kSavePortedPlace, w, h);
    placeIn(*cancelButton, layout::kCancelPlace, w, h);
    placeIn(*portAllButton, layout::kPortAllPlace, w, h);
    placeIn(*portButton, layout::kPortPlace, w, h);
    placeIn(*applyToCopyButton, layout::kApplyToCopyPlace, w, h);
    placeIn(*saveBundleButton, layout::kSaveBundlePlace, w, h);
    placeIn(*copyButton, layout::kCopyPlace, w, h);
}

// Rebuilds every row from the report; use showTicks when only the ticks, clashes and totals
// change.
void PatchCheckWindow::showReport(const PatchCheckReport& report)
{
    setWindowTitle(fromUtf8(patchCheckCaption(report)));
    {
        // Signals are blocked so setting the filters from the report does not emit filterChanged
        // back to the commands.
        const QSignalBlocker keepingVerdict(verdictFilter);
        const QSignalBlocker keepingText(textFilter);
        verdictFilter->setCurrentIndex(static_cast<int>(report.verdictFilter));
        // Setting the text only when it differs leaves the line the user is typing in untouched.
        if (textFilter->text() != fromUtf8(report.textFilter))
            textFilter->setText(fromUtf8(report.textFilter));
    }
    imageLine->setText(fromUtf8(report.imageLine));
    imageLine->setToolTip(qStringFromPath(report.image));
    const QSignalBlocker filling(table); // the check boxes as the report has them, not as clicks
    // Deletes the old items but keeps the headings; the row count then follows the new shown list.
    table->clearContents();
    m_shown = report.shown;
    table->setRowCount(static_cast<int>(m_shown.size()));
    // Rows without a box start where the names of rows with one do.
    const int box = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table);
    QPixmap blank(box, box);
    // A transparent pixmap of the check box's width, used as an icon, takes the box's room on rows
    // without one.
    blank.fill(Qt::transparent);
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        // Each entry of report.shown must be an index into report.rows.
        const PatchCheckRow& row = report.rows[m_shown[i]];
        const int r = static_cast<int>(i);
        QTableWidgetItem* name = cell(row.name, row.path);
        if (!row.choosable) {
            // Items are checkable by default; a name cell shows a box only once fillTicks gives it
            // a check state, which it does just for choosable rows.
            name->setFlags(name->flags() & ~Qt::ItemIsUserCheckable); // no box: it cannot be joined
            name->setIcon(QIcon(blank));
        }
        table->setItem(r, 0, name);
        QTableWidgetItem* verdict = cell(row.verdict);
        verdict->setForeground(colourOf(row.verdictRgb));
        table->setItem(r, 1, verdict);
        QTableWidgetItem* records = cell(row.records);
        records->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 2, records);
        QTableWidgetItem* detail = cell(row.detail, row.detail);
        if (row.clashing)
            detail->setForeground(colourOf(kClashRgb));
        table->setItem(r, 3, detail);
        table->setItem(r, 4, cell(row.title, row.title));
        QTableWidgetItem* firmware = cell(row.firmware, row.firmware);
        if (row.otherFirmware)
            firmware->setForeground(colourOf(kOtherFirmwareRgb));
        table->setItem(r, 5, firmware);
    }
    // Sets the boxes, clashes and totals, so a rebuilt table shows the report's ticks at once.
    fillTicks(report);
}

// Updates only ticks, clashes and totals, relying on the table's rows still matching m_shown from
// the last showReport; the loop stops at the first shown index outside report.rows.
void PatchCheckWindow::fillTicks(const PatchCheckReport& report)
{
    const QSignalBlocker filling(table);
    for (std::size_t i = 0; i < m_shown.size() && m_shown[i] < report.rows.size(); ++i) {
        const PatchCheckRow& row = report.rows[m_shown[i]];
        if (QTableWidgetItem* name = table->item(static_cast<int>(i), 0); name != nullptr && row.choosable)
            name->setCheckState(row.chosen ? Qt::Checked : Qt::Unchecked);
    }
    // Joins the clashes with newlines and no trailing one; with no clashes the box is emptied.
    QString lines;
    for (const std::string& clash : report.tickedClashes) {
        if (!lines.isEmpty())
            lines += u'\n';
        lines += fromUtf8(clash);
    }
    clashes->setPlainText(lines);
    totalsLine->setText(fromUtf8(report.totalsLine));
}

// Keeps the rows in place, so the selection and scroll position survive a change of ticks.
void PatchCheckWindow::showTicks(const PatchCheckReport& report) { fillTicks(report); }

// A read-only, unwrapped text in the memo's font, filled by showText.
RecordChecksWindow::RecordChecksWindow(QWidget* owner) : QWidget(owner, kWindowFlags)
{
    namespace layout = patch_check_window;
    placeForm(*this, layout::kRecordChecksFrame);
    setMinimumSize(layout::kRecordChecksMinimumWidth, layout::kRecordChecksMinimumHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    text = new QPlainTextEdit(this);
    place(*text, layout::kRecordChecksText);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(fontOf(kMemoFont));
}

void RecordChecksWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIn(*text, patch_check_window::kRecordChecksTextPlace, width(), height());
}

void RecordChecksWindow::showText(const QString& caption, const QString& checks)
{
    setWindowTitle(caption);
    text->setPlainText(checks);
}

// m_ports is given m_commands, so it needs m_commands constructed first, which depends on the
// order the members are declared in.
PatchCheckHost::PatchCheckHost(MainWindow& mainWindow, MainWindowCommands& commands, Memo& memo)
    : m_mainWindow(mainWindow), m_memo(memo), m_surveyPoll(new QTimer(this)), m_commands(commands, *this),
      m_dialog(std::make_unique<FileDialog>(FileDialog::Kind::OpenSeveral, kCheckPatchesDialogSettings, &mainWindow,
                                            mainWindow.fileDialogs())),
      m_folderDialog(std::make_unique<FileDialog>(FileDialog::Kind::Folder, kCheckPatchesDialogSettings, &mainWindow,
                                                  mainWindow.fileDialogs())),
      m_bundleDialog(std::make_unique<FileDialog>(FileDialog::Kind::Save, kSaveBundleDialogSettings, &mainWindow,
                                                  mainWindow.fileDialogs())),
      m_copyDialog(std::make_unique<FileDialog>(FileDialog::Kind::Save, kPatchedCopyDialogSettings, &mainWindow,
                                                mainWindow.fileDialogs())),
      m_ports(std::make_unique<PatchPorts>(*this, m_commands, mainWindow.fileDialogs(), mainWindow.messageBoxes()))
{
    // Files are taken anywhere on the window; the memo's viewport takes drops of its own (text), so it is
    // watched too.
    m_mainWindow.setAcceptDrops(true);
    m_mainWindow.installEventFilter(this);
    m_memo.viewport()->installEventFilter(this);
    // The custom policy lets showMemoMenu add the check entries after the memo's own.
    m_memo.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_memo, &QWidget::customContextMenuRequested, this, &PatchCheckHost::showMemoMenu);
    // The timer runs only between startSurveyPolling and stopSurveyPolling; each tick calls
    // pollSurvey.
    m_surveyPoll->setInterval(kSurveyPollMilliseconds);
    connect(m_surveyPoll, &QTimer::timeout, this, [this] { m_commands.pollSurvey(); });
    m_folderDialog->setTitle(std::string(kCheckFolderMenuEntry));
}

PatchCheckHost::~PatchCheckHost() = default;

void PatchCheckHost::showMemoMenu(const QPoint& at)
{
    // The memo's own menu, and the entries after it.
    const std::unique_ptr<QMenu> menu(m_memo.createStandardContextMenu());
    menu->addSeparator();
    const QAction* check = menu->addAction(fromUtf8(std::string(kCheckPatchesMenuEntry)));
    const QAction* folder = menu->addAction(fromUtf8(std::string(kCheckFolderMenuEntry)));
    // exec blocks and returns the chosen action, or nullptr when the menu is dismissed, which
    // matches neither entry; at is in the memo's coordinates, hence the mapping.
    const QAction* chosen = menu->exec(m_memo.mapToGlobal(at));
    if (chosen == check)
        m_commands.checkPatchesFromDialog();
    else if (chosen == folder)
        m_commands.checkFolderFromDialog();
}

// Installed on the main window, the memo's viewport, the check window and its table and clashes
// viewports; it does not look at which one is watched.
bool PatchCheckHost::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A drag enter event is also a drag move event, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedFiles(drag->mimeData()).empty())
            break;
        drag->acceptProposedAction();
        // Returning true keeps the widget from handling the drag itself, so the memo does not take
        // dropped files as text.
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

std::optional<std::vector<std::filesystem::path>>
PatchCheckHost::runCheckPatchesDialog(const std::filesystem::path& folder)
{
    m_dialog->openIn(folder);
    // Owner is set on every run, so the dialog sits over whichever window is visible now.
    m_dialog->setOwner(boxOwner());
    return m_dialog->executeSeveral();
}

std::optional<std::filesystem::path> PatchCheckHost::runCheckFolderDialog(const std::filesystem::path& folder)
{
    m_folderDialog->openIn(folder);
    m_folderDialog->setOwner(boxOwner());
    return m_folderDialog->execute();
}

PatchCheckWindow& PatchCheckHost::ensureWindow()
{
    // The window is created once, parented to the main window, which deletes it; the connections
    // below are therefore made once.
    if (m_window == nullptr) {
        m_window = new PatchCheckWindow(&m_mainWindow);
        // Patches dropped on the Patch check window are checked as those dropped on the main window.
        m_window->installEventFilter(this);
        m_window->table->viewport()->installEventFilter(this);
        m_window->clashes->viewport()->installEventFilter(this);
        connect(m_window, &PatchCheckWindow::copyRequested, this, [this] { m_commands.copyReport(); });
        connect(m_window, &PatchCheckWindow::cancelRequested, this, [this] {
            m_commands.cancelSurvey();
            // Cancel stops both a running survey and a running port.
            m_ports->commands().cancelPort();
        });
        connect(m_window, &PatchCheckWindow::portRequested, this, [this](int row) {
            m_ports->commands().portRow(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
        });
        connect(m_window, &PatchCheckWindow::portAllRequested, this, [this] { m_ports->commands().portAll(); });
        connect(m_window, &PatchCheckWindow::savePortedRequested, this, [this] { m_ports->commands().savePorted(); });
        connect(m_window, &PatchCheckWindow::rowDoubleClicked, this,
                [this](int row) { m_commands.showRecordChecks(static_cast<std::size_t>(row)); });
        connect(m_window, &PatchCheckWindow::rowChosen, this,
                [this](int row, bool chosen) { m_commands.setChosen(static_cast<std::size_t>(row), chosen); });
        connect(m_window, &PatchCheckWindow::saveBundleRequested, this, [this] { m_commands.saveBundle(); });
        connect(m_window, &PatchCheckWindow::applyToCopyRequested, this, [this] { m_commands.applyToCopy(); });
        connect(m_window, &PatchCheckWindow::chooseAllRequested, this,
                [this](bool chosen) { m_commands.chooseAllShown(chosen); });
        connect(m_window, &PatchCheckWindow::sortRequested, this,
                [this](int column) { m_commands.sortBy(static_cast<std::size_t>(column)); });
        connect(m_window, &PatchCheckWindow::filterChanged, this, [this](int choice, const QString& text) {
            // A combo with no current item reports -1, which is clamped to choice 0; toStdString
            // gives the filter text as UTF-8.
            m_commands.setFilter(static_cast<std::size_t>(std::max(choice, 0)), text.toStdString());
        });
    }
    return *m_window;
}

void PatchCheckHost::showPatchCheck(const PatchCheckReport& report)
{
    // Rebuilds the report and brings the window to the front; refreshPatchCheck rebuilds without
    // showing or raising it.
    ensureWindow().showReport(report);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PatchCheckHost::refreshPatchCheck(const PatchCheckReport& report) { ensureWindow().showReport(report); }

void PatchCheckHost::showPatchCheckTicks(const PatchCheckReport& report) { ensureWindow().showTicks(report); }

void PatchCheckHost::startSurveyPolling() { m_surveyPoll->start(); }

void PatchCheckHost::stopSurveyPolling() { m_surveyPoll->stop(); }

void PatchCheckHost::showSurveyProgress(const std::string& text, bool cancellable)
{
    PatchCheckWindow& window = ensureWindow();
    window.progressLabel->setText(fromUtf8(text));
    window.cancelButton->setEnabled(cancellable);
    // Raised only when hidden, so repeated progress updates do not pull the window forward each
    // time.
    if (!window.isVisible()) {
        window.show();
        window.raise();
        window.activateWindow();
    }
}

void PatchCheckHost::showRecordChecks(const std::string& caption, const std::string& text)
{
    if (m_recordChecks == nullptr)
        m_recordChecks = new RecordChecksWindow(boxOwner());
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
    m_bundleDialog->setOwner(boxOwner());
    return m_bundleDialog->execute();
}

std::optional<std::filesystem::path> PatchCheckHost::runPatchedCopyDialog(const std::filesystem::path& suggested,
                                                                          const std::string& title)
{
    m_copyDialog->suggestName(suggested);
    m_copyDialog->setTitle(title);
    m_copyDialog->setOwner(boxOwner());
    return m_copyDialog->execute();
}

QWidget* PatchCheckHost::boxOwner() const
{
    // The check window owns dialogs and boxes while it is visible, the main window otherwise.
    if (m_window != nullptr && m_window->isVisible())
        return m_window;
    return &m_mainWindow;
}

void PatchCheckHost::showMessageBox(const MessageBoxRequest& request)
{
    // Requests not owned by the main window get no owner and belong to the application.
    m_mainWindow.messageBoxes().show(request, request.ownedByMainWindow ? boxOwner() : nullptr);
}

QuestionAnswer PatchCheckHost::askQuestion(const QuestionRequest& request)
{
    // Questions always go to boxOwner, whatever the request asks.
    return m_mainWindow.messageBoxes().ask(request, boxOwner());
}

} // namespace dravik::qt
