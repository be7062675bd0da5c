// The Qt view: drives the real main window headless (clicks its buttons, answers its dialogs through the seams
// the window is built with, reads the memo, the gauge, the clipboard and the saved files), runs the window
// contract's scenarios on it (contracts/WindowContract.h), and holds the Qt memo's lines and the Qt gauge to the
// contracts that every line list and every gauge keeps.

#include "C166Firmware.h"
#include "FullflashFixture.h"
#include "contracts/GaugeContract.h"
#include "contracts/LineListContract.h"
#include "contracts/WindowContract.h"

#include "ConnectionCheckForm.h"
#include "Dialogs.h"
#include "Gauge.h"
#include "Links.h"
#include "MachineMemory.h"
#include "MainWindow.h"
#include "Memo.h"
#include "MemoBudget.h"
#include "MessageBoxes.h"
#include "PatchCheckWindow.h"
#include "PatchPorts.h"
#include "Settings.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace dravik;
using namespace dravik::test;

namespace {

// Takes the addresses that the window asks the desktop to open, so that no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each address passed to open, in the order the window asked for it; browsed() reads this list
    // while a scenario runs.
    QList<QUrl> urls;
public slots:
    // passes() registers this slot by the name "open" as the http and https handler, so it must
    // stay a slot with this signature. It only records the address and opens nothing.
    void open(const QUrl& url) { urls.append(url); }
};

// Splits the memo's Windows-1252 bytes into lines at each CR LF pair, without the breaks. A final
// CR LF adds no empty last line: "a\r\nb\r\n" gives {"a","b"}, but "a\r\n\r\n" gives {"a",""}
// because the second break ends an empty line. An empty memo gives no lines at all, and a lone CR
// or LF stays inside its line.
std::vector<std::string> memoLines(qt::Memo& memo)
{
    std::vector<std::string> lines;
    const std::string all = memo.windows1252Text();
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(all.substr(at));
            break;
        }
        lines.push_back(all.substr(at, end - at));
        // Steps past the two break bytes to the start of the next line.
        at = end + 2;
    }
    return lines;
}

} // namespace

// The test object has three roles. It is the file-dialog runner and the message-box display that
// init() builds each main window with, and it is the driver that the window contract's scenarios
// call. Its answer queues and records are reset in init(), so each test slot starts with nothing
// queued and nothing recorded.
class MainWindowTest : public QObject,
                       private qt::FileDialogRunner,
                       private qt::MessageBoxDisplay,
                       private windowcontract::WindowDriver {
    Q_OBJECT

private:
    // One folder for the whole test object, checked in initTestCase. Files from earlier slots stay
    // in it, so a name such as image.bin is overwritten by later slots rather than made fresh.
    QTemporaryDir m_dir;
    // The fallback answer for a single-file dialog. init() does not reset it, so it keeps the last
    // value a click set until the next clickWithAnswer replaces it.
    std::optional<QString> m_nextFile;
    // The window contract's answers, taken in the order given, before m_nextFile.
    QList<std::optional<QString>> m_contractAnswers;
    // Every box shown while the test answers dialogs, in order. Questions are recorded here too,
    // always with the Information icon.
    QList<MessageBoxRequest> m_boxes;
    QList<QuestionAnswer> m_questionAnswers; // one per question; none left: No
    QList<QWidget*> m_boxOwners;             // the window each box and question belonged to

    // When set, this answers every single-file dialog ahead of the queued contract answers and
    // m_nextFile. It may throw, and the exception test relies on that.
    std::function<std::optional<QString>(const qt::FileDialog&)> m_answer;
    // The same for dialogs that choose several files. Without it, and with no contract answer
    // queued, such a dialog counts as cancelled.
    std::function<std::optional<QStringList>(const qt::FileDialog&)> m_severalAnswer;
    // Called from the dispatch callback the window is built with, so a test can act in the middle
    // of a run. Tests capture their locals in it by reference.
    std::function<void()> m_onDispatch;
    // The product's own dialogs and boxes instead of the test's answers.
    bool m_realDialogs = false;
    // Counts every dialog requested, whether real or answered, single or several; fileDialogsRun()
    // reports this count to the contract.
    int m_fileDialogs = 0;
    // The kind of each dialog in the order requested. The port test compares this list with Open,
    // Open, Save.
    QList<qt::FileDialog::Kind> m_dialogKinds;

    // The absolute path of name inside the temporary folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The same path as a UTF-8 std::string, for the byte-level file helpers.
    std::string pathBytes(const QString& name) const { return path(name).toStdString(); }

    // Answers the next file dialog with the path (or cancels with nullopt) and clicks the button.
    void clickWithAnswer(QPushButton* button, std::optional<QString> answer)
    {
        m_nextFile = std::move(answer);
        // The tests check results as soon as this returns, so they rely on the click's handler,
        // and the dialog it asks for, running inside mouseClick.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Opens an image the way the open button does, with file as the dialog's answer.
    void open(const QString& file) { clickWithAnswer(g_mainWindow->openButton, file); }

    // The window's dialogs and boxes, answered by the test: FileDialogRunner and MessageBoxDisplay.
    std::optional<QString> chooseFile(const qt::FileDialog& dialog, QWidget* owner) override
    {
        // Each request is counted and its kind recorded before any answer is chosen. Answers go by
        // precedence: the product's own dialog when m_realDialogs is set, then the m_answer
        // callback, then the oldest queued contract answer, and last m_nextFile, which may be
        // nullopt and then cancels the dialog.
        ++m_fileDialogs;
        m_dialogKinds.append(dialog.kind());
        if (m_realDialogs)
            return qt::systemFileDialogs().chooseFile(dialog, owner);
        if (m_answer)
            return m_answer(dialog);
        // A contract answer is used up by one dialog, so a scenario that queues two answers covers
        // two dialogs in turn, whatever their kinds.
        if (!m_contractAnswers.isEmpty())
            return m_contractAnswers.takeFirst();
        return m_nextFile;
    }
    // Uses the same precedence as chooseFile, but with m_severalAnswer. A queued contract answer
    // becomes a one-file list, and a queued cancel stays a cancel. With nothing queued it cancels
    // and does not fall back to m_nextFile.
    std::optional<QStringList> chooseFiles(const qt::FileDialog& dialog, QWidget* owner) override
    {
        ++m_fileDialogs;
        m_dialogKinds.append(dialog.kind());
        if (m_realDialogs)
            return qt::systemFileDialogs().chooseFiles(dialog, owner);
        if (m_severalAnswer)
            return m_severalAnswer(dialog);
        if (!m_contractAnswers.isEmpty()) {
            const std::optional<QString> answer = m_contractAnswers.takeFirst();
            return answer ? std::optional<QStringList>(QStringList{*answer}) : std::nullopt;
        }
        return std::nullopt;
    }
    void show(const MessageBoxRequest& request, QWidget* owner) override
    {
        // With real dialogs the box is shown and nothing is recorded, so m_boxes and m_boxOwners
        // only hold boxes the test answered.
        if (m_realDialogs) {
            qt::systemMessageBoxes().show(request, owner);
        } else {
            m_boxes.append(request);
            m_boxOwners.append(owner);
        }
    }
    // A question is kept with the boxes, as the window shows it.
    QuestionAnswer ask(const QuestionRequest& request, QWidget* owner) override
    {
        if (m_realDialogs)
            return qt::systemMessageBoxes().ask(request, owner);
        // The question is stored as a box that counts as the main window's exactly when its owner
        // is the main window, with the Information icon. This makes boxes() and the tests' box
        // counts include questions.
        m_boxes.append({owner == g_mainWindow, request.text, request.caption, MessageIcon::Information});
        m_boxOwners.append(owner);
        // Queued answers are used in order; once the queue is empty, every further question is
        // answered No.
        return m_questionAnswers.isEmpty() ? QuestionAnswer::No : m_questionAnswers.takeFirst();
    }

    // ---- the window contract's driver (contracts/WindowContract.h) over the Qt window

    UrlCatcher* m_browsed = nullptr;
    QTemporaryDir* m_scenarioFolder = nullptr;

    // Runs one scenario of the window contract on the window of this test; its failures are reported.
    bool passes(windowcontract::Scenario scenario)
    {
        // The catcher and the scenario folder live on this stack frame. m_browsed and
        // m_scenarioFolder point at them only while the scenario runs and are cleared before both
        // are destroyed, so browsed() and scenarioFolder() are only valid inside a scenario.
        UrlCatcher catcher;
        // Links the window opens through QDesktopServices go to the catcher, for both schemes,
        // instead of a browser. Both handlers are removed after the scenario so later slots are
        // not affected.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QTemporaryDir folder;
        m_browsed = &catcher;
        m_scenarioFolder = &folder;
        windowcontract::Failures failures;
        // The scenario drives the window through the overrides below and collects its failures in
        // the list instead of stopping at the first.
        scenario(*this, failures);
        m_browsed = nullptr;
        m_scenarioFolder = nullptr;
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Each failure is printed as a warning so a failed row shows its reasons; the scenario
        // passes only if the list is empty.
        for (const std::string& failure : failures.list())
            qWarning("%s", failure.c_str());
        return failures.list().empty();
    }

    MainWindowView& view() override { return *g_mainWindow; }
    // The contract reads the memo through its model, not through the widget.
    const MemoModel& memo() override { return g_mainWindow->listingMemo->model(); }
    // Only valid while passes() is running a scenario.
    std::filesystem::path scenarioFolder() override { return qt::pathFromQString(m_scenarioFolder->path()); }
    void answerFileDialog(const std::filesystem::path& name) override
    {
        // Queued for the next dialog of any kind; chooseFile and chooseFiles take queued answers
        // first in, first out.
        m_contractAnswers.append(qt::qStringFromPath(name));
    }
    // A queued nullopt makes the next dialog count as cancelled.
    void cancelFileDialog() override { m_contractAnswers.append(std::nullopt); }
    void answerFolderDialog(const std::filesystem::path& folder) override
    {
        // Folder dialogs go through chooseFile as well, so they share this queue with file
        // dialogs.
        m_contractAnswers.append(qt::qStringFromPath(folder));
    }
    // Nothing to prepare, because show() records every box anyway.
    void expectMessageBox() override {}
    // Queued for ask(), which uses the answers in order and answers No once they run out.
    void answerQuestion(QuestionAnswer answer) override { m_questionAnswers.append(answer); }
    int fileDialogsRun() override { return m_fileDialogs; }
    std::vector<windowcontract::ShownBox> boxes() override
    {
        // Questions appear in this list too, because ask() records them among the boxes.
        std::vector<windowcontract::ShownBox> shown;
        for (const MessageBoxRequest& box : m_boxes)
            shown.push_back({box.text, box.caption, box.ownedByMainWindow});
        return shown;
    }
    void click(main_window::Control control) override
    {
        // Goes through the window's own lookup from the contract's control to its widget.
        QTest::mouseClick(g_mainWindow->control(control), Qt::LeftButton);
    }
    void pressAndReleaseOutside(main_window::Control control) override
    {
        // Presses inside the control at (10, 10) and releases at x = -5, to its left and outside
        // its bounds. A button that only acts on a release within itself must not fire.
        QWidget* widget = g_mainWindow->control(control);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-5, 10));
    }
    void movePointerOnto(main_window::Control control) override
    {
        QWidget* widget = g_mainWindow->control(control);
        // The wait lets the enter event arrive before the contract checks the hover state. Its
        // result is ignored, so a timeout shows up in the contract's own check, not here.
        QTest::mouseMove(widget, QPoint(5, 5));
        (void)QTest::qWaitFor([widget] { return widget->underMouse(); });
    }
    void movePointerOff(main_window::Control control) override
    {
        QWidget* widget = g_mainWindow->control(control);
        // Moves onto the memo at (50, 50), a point away from the control, then waits until the
        // control no longer has the pointer.
        QTest::mouseMove(g_mainWindow->listingMemo, QPoint(50, 50));
        (void)QTest::qWaitFor([widget] { return !widget->underMouse(); });
    }
    std::int32_t gaugeMaxValue() override { return g_mainWindow->scanGauge->maxValue(); }
    std::int32_t gaugeProgress() override { return g_mainWindow->scanGauge->progress(); }
    unsigned linkFontStyle() override
    {
        // Packs the link font's four style flags into the contract's bit set; for example, a bold,
        // underlined font gives Bold | Underline.
        const QFont font = g_mainWindow->makerLink->font();
        return (font.bold() ? Bold : 0u) | (font.italic() ? Italic : 0u) | (font.underline() ? Underline : 0u) |
               (font.strikeOut() ? StrikeOut : 0u);
    }
    void dropFiles(const std::vector<std::filesystem::path>& paths) override
    {
        // Converts each path to a QString and drops them all at once on the main window itself.
        QStringList files;
        for (const std::filesystem::path& path : paths)
            files.append(qt::qStringFromPath(path));
        dropFiles(g_mainWindow, files);
    }
    // True once the host has made its window, whether or not it is shown.
    bool patchCheckWindowMade() override { return g_mainWindow->patchCheckHost().window() != nullptr; }
    void finishSurvey() override
    {
        // Through the window's own poll.
        (void)QTest::qWaitFor([] { return !g_mainWindow->patchCheckHost().commands().surveyRunning(); }, 60000);
    }
    // Asks the host directly, with no waiting, so the contract can see a survey that is still
    // running.
    bool surveyRunning() override { return g_mainWindow->patchCheckHost().commands().surveyRunning(); }
    // How many patches this view asks the contract's large-survey scenario to use.
    int largeSurveyPatchCount() override { return 4000; }
    bool aTimerFires() override
    {
        // Proves the event loop still runs: a zero-delay single-shot timer sets the flag, and
        // qWaitFor processes events until the flag is set or its default timeout passes, returning
        // which of the two happened.
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        return QTest::qWaitFor([&] { return fired; });
    }
    std::string surveyProgress() override
    {
        // Empty while the window has not been made; the readers of the Patch check window below
        // handle a missing window the same way.
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr ? window->progressLabel->text().toStdString() : std::string();
    }
    bool cancelEnabled() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        // A window that has not been made counts as having Cancel disabled.
        return window != nullptr && window->cancelButton->isEnabled();
    }
    bool patchCheckWindowShown() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr && window->isVisible();
    }
    std::string patchCheckCaption() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr ? window->windowTitle().toStdString() : std::string();
    }
    std::string patchCheckImageLine() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr ? window->imageLine->text().toStdString() : std::string();
    }
    std::string patchCheckTotals() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr ? window->totalsLine->text().toStdString() : std::string();
    }
    void dropFilesOnPatchCheck(const std::vector<std::filesystem::path>& paths) override
    {
        QStringList files;
        for (const std::filesystem::path& path : paths)
            files.append(qt::qStringFromPath(path));
        dropFiles(g_mainWindow->patchCheckHost().window()->table->viewport(), files);
    }
    void resizePatchCheck(int width, int height) override
    {
        // Each dimension is raised to the window's minimum, so asking for 100 by 100 of a larger
        // window gives its minimum size. processEvents lets the layout settle before
        // patchCheckTableBounds reads it.
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        window->resize(std::max(width, window->minimumWidth()), std::max(height, window->minimumHeight()));
        QCoreApplication::processEvents();
    }
    LayoutRect patchCheckTableBounds() override
    {
        // Geometry relative to the table's parent widget, in the window's own coordinates.
        const QRect bounds = g_mainWindow->patchCheckHost().window()->table->geometry();
        return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    }
    void clickPatchCheckHeading(int column) override
    {
        // Clicks the middle of the column's section in viewport coordinates, so a scrolled header
        // still hits the right section. For example, a section at 120 that is 80 wide is clicked
        // at x = 160, half the header's height down.
        QHeaderView* header = g_mainWindow->patchCheckHost().window()->table->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    }
    void setPatchCheckFilter(int verdictChoice, const std::string& text) override
    {
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        // Sets both filters directly, without key presses or opening the combo box.
        window->verdictFilter->setCurrentIndex(verdictChoice);
        window->textFilter->setText(QString::fromStdString(text));
    }
    void finishPort() override
    {
        // Through the window's own poll.
        (void)QTest::qWaitFor([] { return !g_mainWindow->patchCheckHost().ports().commands().portRunning(); }, 60000);
    }
    void savePicture(windowcontract::PictureOf which, const std::string& fileName) override
    {
        // Grabs either the Patch check window or the port report window and saves it under the
        // folder named by the test output variable, or under the system temp folder when that
        // variable is unset. A window that has not been made is skipped, and a failed save only
        // skips the log line.
        qt::PatchCheckHost& host = g_mainWindow->patchCheckHost();
        QWidget* window = which == windowcontract::PictureOf::PatchCheck ? static_cast<QWidget*>(host.window())
                                                                         : host.ports().reportWindow();
        if (window == nullptr)
            return;
        const QString out = QDir(qEnvironmentVariable("DRAVIK_TEST_OUTPUT_DIR", QDir::tempPath()))
                                .filePath(QString::fromStdString(fileName));
        if (window->grab().toImage().save(out))
            qInfo("screenshot: %s", qPrintable(out));
    }
    std::vector<std::vector<std::string>> patchCheckTable() override
    {
        // Reads the text of the six columns of each row, in the table's current row order, so
        // sorting shows in the result.
        std::vector<std::vector<std::string>> rows;
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        for (int r = 0; window != nullptr && r < window->table->rowCount(); ++r) {
            std::vector<std::string>& cells = rows.emplace_back();
            for (int column = 0; column < 6; ++column)
                cells.push_back(window->table->item(r, column)->text().toStdString());
        }
        return rows;
    }
    std::vector<int> rowBoxes() override
    {
        // Encodes each row's first cell: 0 when it has no check box, 2 when ticked, and 1
        // otherwise, so a partially checked cell also counts as 1.
        std::vector<int> boxes;
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        for (int r = 0; window != nullptr && r < window->table->rowCount(); ++r) {
            const QTableWidgetItem* item = window->table->item(r, 0);
            boxes.push_back(!(item->flags() & Qt::ItemIsUserCheckable) ? 0 : item->checkState() == Qt::Checked ? 2 : 1);
        }
        return boxes;
    }
    void tickRow(int row, bool ticked) override
    {
        QTableWidgetItem* item = g_mainWindow->patchCheckHost().window()->table->item(row, 0);
        // Rows without a check box are left alone, so ticking one does nothing and does not fail.
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    const PatchCheckReport& patchCheckReport() override { return g_mainWindow->patchCheckHost().commands().report(); }
    std::string patchCheckButtonCaption(windowcontract::PatchCheckButton button) override
    {
        return patchCheckButton(button)->text().toStdString();
    }
    std::filesystem::path dialogSuggestion(windowcontract::PatchCheckButton button) override
    {
        // The name the dialog behind this button would suggest: the port's save dialog for Port,
        // the copy dialog for ApplyToCopy, and the bundle dialog for any other button.
        qt::PatchCheckHost& host = g_mainWindow->patchCheckHost();
        if (button == windowcontract::PatchCheckButton::Port)
            return qt::pathFromQString(host.ports().saveDialog().suggestedName());
        return qt::pathFromQString(button == windowcontract::PatchCheckButton::ApplyToCopy
                                       ? host.copyDialog().suggestedName()
                                       : host.bundleDialog().suggestedName());
    }
    QPushButton* patchCheckButton(windowcontract::PatchCheckButton button)
    {
        // Maps the contract's button enumeration onto the window's buttons by position. The array
        // must list them in exactly the enumeration's order, and only the nine values listed have
        // a button.
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        // In the order of PatchCheckButton.
        QPushButton* const buttons[] = {window->copyButton,        window->cancelButton,  window->saveBundleButton,
                                        window->applyToCopyButton, window->portButton,    window->tickAllButton,
                                        window->tickNoneButton,    window->portAllButton, window->savePortedButton};
        return buttons[static_cast<std::size_t>(button)];
    }
    bool verdictDrawnIn(int row, std::uint32_t rgb) override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        // Compares the verdict column's foreground colour exactly with rgb, read as a QRgb in
        // 0xRRGGBB order with alpha ignored. A window that has not been made gives false.
        return window != nullptr && window->table->item(row, 1)->foreground().color() == QColor(static_cast<QRgb>(rgb));
    }
    std::string patchCheckClashes() override
    {
        const qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        return window != nullptr ? window->clashes->toPlainText().toStdString() : std::string();
    }
    void clickPatchCheckButton(windowcontract::PatchCheckButton button) override
    {
        QTest::mouseClick(patchCheckButton(button), Qt::LeftButton);
    }
    void selectPatchCheckRow(int row) override { g_mainWindow->patchCheckHost().window()->table->selectRow(row); }
    static windowcontract::TextWindowState textWindowState(const qt::RecordChecksWindow* window)
    {
        // A window that has not been made gives the default state; otherwise the state is its
        // visibility, title and plain text.
        if (window == nullptr)
            return {};
        return {window->isVisible(), window->windowTitle().toStdString(), window->text->toPlainText().toStdString()};
    }
    windowcontract::TextWindowState portReport() override
    {
        return textWindowState(g_mainWindow->patchCheckHost().ports().reportWindow());
    }
    void doubleClickPatchCheckRow(int row) override
    {
        // Waits until the window is exposed so the cell rectangle is laid out. Then it clicks and
        // double-clicks the centre of the row's first cell, in the order of a user's presses.
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        (void)QTest::qWaitForWindowExposed(window);
        const QRect cell = window->table->visualItemRect(window->table->item(row, 0));
        QTest::mouseClick(window->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(window->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    windowcontract::TextWindowState recordChecks() override
    {
        return textWindowState(g_mainWindow->patchCheckHost().recordChecksWindow());
    }
    // The clipboard text as UTF-16, the contract's form for it.
    std::u16string clipboardText() override { return QGuiApplication::clipboard()->text().toStdU16String(); }
    void setClipboardText(const std::u16string& text) override
    {
        QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
    }
    std::vector<std::string> browsed() override
    {
        // Only valid inside passes(), while m_browsed points at that scenario's catcher.
        std::vector<std::string> addresses;
        for (const QUrl& url : m_browsed->urls)
            addresses.push_back(url.toString().toStdString());
        return addresses;
    }
    windowcontract::HiddenFormState hiddenForm() override
    {
        // The frame geometry includes the window decoration, while width and height are the form's
        // client area, so the contract can check both. The check button's rectangle is relative to
        // the form, and the screen size comes from the primary screen.
        const ConnectionCheckForm& form = *g_connectionCheckForm;
        const QRect frame = form.frameGeometry();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        return {form.isVisible(),
                form.windowTitle().toStdString(),
                form.checkButton->text().toStdString(),
                form.hideButton->text().toStdString(),
                frame.left(),
                frame.top(),
                frame.width(),
                frame.height(),
                form.width(),
                form.height(),
                {form.checkButton->x(), form.checkButton->y(), form.checkButton->width(), form.checkButton->height()},
                screen.width(),
                screen.height()};
    }
    void clickHiddenFormButton(connection_check_form::Control button) override
    {
        // QAbstractButton::click works whether or not the form is shown. processEvents then runs
        // any queued work before the contract reads the form again. The cast assumes the control
        // is a push button.
        static_cast<QPushButton*>(g_connectionCheckForm->control(button))->click();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // Every later slot writes its files into this folder.
        QVERIFY(m_dir.isValid());
        qt::setApplicationTitle();
    }

    void init()
    {
        // Runs before every test slot and resets every answer, callback and record, so no slot
        // sees another slot's queue.
        m_boxes.clear();
        m_boxOwners.clear();
        m_questionAnswers.clear();
        m_answer = nullptr;
        m_severalAnswer = nullptr;
        m_onDispatch = nullptr;
        m_realDialogs = false;
        m_fileDialogs = 0;
        m_dialogKinds.clear();
        m_contractAnswers.clear();
        // The window is built with this object as both dialog runner and box display, and with a
        // dispatch callback that forwards to m_onDispatch only when it is set.
        g_mainWindow = new MainWindow(nullptr, {this, this, [this] {
                                                    if (m_onDispatch)
                                                        m_onDispatch();
                                                }});
        g_connectionCheckForm = new ConnectionCheckForm();
        g_mainWindow->show();
        // Waits until the window is on screen, because geometry, focus and grab checks need a
        // shown window.
        QVERIFY(QTest::qWaitForWindowExposed(g_mainWindow));
    }

    void cleanup()
    {
        m_onDispatch = nullptr; // it may hold a finished test's locals
        m_severalAnswer = nullptr;
        m_answer = nullptr;
        // Runs after every slot, including a failed one. Both windows are deleted and their global
        // pointers reset, so the next init() starts from new windows.
        delete g_connectionCheckForm;
        g_connectionCheckForm = nullptr;
        delete g_mainWindow;
        g_mainWindow = nullptr;
    }

    void startupState()
    {
        // The window's exact position and its fixed size, where equal minimum and maximum sizes
        // make it fixed. It has a minimize button but no maximize button.
        QCOMPARE(g_mainWindow->pos(), QPoint(227, 133));
        QCOMPARE(g_mainWindow->size(), QSize(690, 546));
        QCOMPARE(g_mainWindow->minimumSize(), g_mainWindow->maximumSize());
        QVERIFY(!(g_mainWindow->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(g_mainWindow->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(g_mainWindow->windowTitle(), QStringLiteral("Dravik"));

        // Expected geometries in pixels. For example, the gauge starts 5 px after the 75 px open
        // button (8 + 75 + 5 = 88) and ends where the memo does (88 + 593 = 681 = 8 + 673).
        const struct {
            QWidget* control;
            QRect geometry;
        } controls[] = {
            {g_mainWindow->openButton, {8, 8, 75, 25}},       {g_mainWindow->scanGauge, {88, 8, 593, 25}},
            {g_mainWindow->listingMemo, {8, 48, 673, 361}},   {g_mainWindow->saveButton, {376, 416, 97, 25}},
            {g_mainWindow->copyButton, {480, 416, 97, 25}},   {g_mainWindow->helpButton, {584, 416, 97, 25}},
            {g_mainWindow->sponsorBanner, {8, 448, 670, 90}},
        };
        for (const auto& c : controls)
            QCOMPARE(c.control->geometry(), c.geometry);
        QCOMPARE(g_mainWindow->makerLink->pos(), QPoint(8, 416));
        QCOMPARE(g_mainWindow->makerLink->height(), 13);
        // The link's width depends on the font, so only its bounds are checked: wider than 10 px,
        // and ending before the save button at x = 376.
        QVERIFY(g_mainWindow->makerLink->width() > 10 && g_mainWindow->makerLink->geometry().right() < 376);
        QCOMPARE(g_mainWindow->openButton->text(), QStringLiteral("Open Fubu"));
        QCOMPARE(g_mainWindow->saveButton->text(), QStringLiteral("save vkp"));
        QCOMPARE(g_mainWindow->copyButton->text(), QStringLiteral("copy to clipboard"));
        QCOMPARE(g_mainWindow->helpButton->text(), QStringLiteral("help / about"));
        QCOMPARE(g_mainWindow->makerLink->text(), QStringLiteral("Tolmera"));
        QVERIFY(!g_mainWindow->sponsorBanner->pixmap().isNull());
        QCOMPARE(g_mainWindow->sponsorBanner->pixmap().size(), QSize(670, 90));

        const std::vector<std::string> lines = memoLines(*g_mainWindow->listingMemo);
        // A fresh window lists 25 lines, counted both from the text and through the line list. The
        // first line is empty, and both hosts' addresses appear somewhere in the text.
        QCOMPARE(lines.size(), std::size_t(25));
        QCOMPARE(g_mainWindow->listingMemo->lines().count(), 25);
        QCOMPARE(lines.front(), std::string());
        QVERIFY(g_mainWindow->listingMemo->windows1252Text().find(settings::kMakerHost) != std::string::npos);
        QVERIFY(g_mainWindow->listingMemo->windows1252Text().find(settings::kSponsorHost) != std::string::npos);
        QCOMPARE(g_mainWindow->scanGauge->percentDone(), 0);
        QCOMPARE(g_mainWindow->scanGauge->maxValue(), 100);
        QCOMPARE(g_mainWindow->makerLink->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(g_mainWindow->sponsorBanner->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(g_mainWindow->makerLink->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(g_mainWindow->listingMemo->palette().color(QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(g_mainWindow->listingMemo->palette().color(QPalette::Text), QColor(0, 0, 128));
        // The vertical bar is always shown and there is no horizontal bar, so the memo wraps or
        // clips width rather than scrolling it.
        QCOMPARE(g_mainWindow->listingMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(g_mainWindow->listingMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void tabOrderAndFocus()
    {
        // Walks the focus chain from the open button, skipping widgets that never take focus, and
        // expects the memo, copy, save and help buttons in that order.
        QWidget* expected[] = {g_mainWindow->listingMemo, g_mainWindow->copyButton, g_mainWindow->saveButton,
                               g_mainWindow->helpButton};
        QWidget* at = g_mainWindow->openButton;
        for (QWidget* next : expected) {
            at = at->nextInFocusChain();
            while (at->focusPolicy() == Qt::NoFocus)
                at = at->nextInFocusChain();
            QCOMPARE(at, next);
        }
        QCOMPARE(g_mainWindow->makerLink->focusPolicy(), Qt::NoFocus);
        QCOMPARE(g_mainWindow->sponsorBanner->focusPolicy(), Qt::NoFocus);
        // With tabChangesFocus, Tab leaves the memo instead of inserting a tab; the memo stays
        // editable.
        QVERIFY(g_mainWindow->listingMemo->tabChangesFocus());
        QVERIFY(!g_mainWindow->listingMemo->isReadOnly());
        // A click on the copy button leaves the focus there.
        QTest::mouseClick(g_mainWindow->copyButton, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(g_mainWindow->copyButton));
    }

    // The confirmation is an information box; an emptied memo makes an empty file, confirmed as usual; a typed
    // line without a final break stays so.
    void saveKeepsWhatTheUserTyped()
    {
        // Emptied, the memo saves zero bytes, and the save is still confirmed by exactly one box.
        g_mainWindow->listingMemo->clear();
        clickWithAnswer(g_mainWindow->saveButton, path("empty.vkp"));
        QCOMPARE(readFile(pathBytes("empty.vkp")), std::string());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, MessageIcon::Information);
        g_mainWindow->listingMemo->setFocus();
        QTest::keyClicks(g_mainWindow->listingMemo, QStringLiteral("ab"));
        // Inserted directly rather than typed. The saved file must hold it as the single byte
        // shown in the expected contents.
        g_mainWindow->listingMemo->insertPlainText(QString::fromLatin1("\xE4"));
        // Return in the memo becomes CR LF in the saved file. No break is added after the last
        // typed line.
        QTest::keyClick(g_mainWindow->listingMemo, Qt::Key_Return);
        QTest::keyClicks(g_mainWindow->listingMemo, QStringLiteral("cd"));
        clickWithAnswer(g_mainWindow->saveButton, path("typed.vkp"));
        QCOMPARE(readFile(pathBytes("typed.vkp")), std::string("ab\xE4\r\ncd"));
    }

    void failedSaveKeepsTheOldFileAndShowsTheError()
    {
        // Written first so the test can show that the failed saves change no file in the folder
        // and leave nothing new there.
        writeFile(pathBytes("old.vkp"), bytesOf("old\r\n"));
        const QStringList filesBefore = QDir(m_dir.path()).entryList(QDir::Files);
        // A path inside a folder that does not exist, so the file cannot be created; the box
        // quotes the whole path and uses the Stop icon.
        const QString missingFolder = path("no/such/patch.vkp");
        clickWithAnswer(g_mainWindow->saveButton, missingFolder);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(QString::fromUtf8(m_boxes[0].text),
                 QStringLiteral("Datei ") + missingFolder + QStringLiteral(" kann nicht erstellt werden."));
        QCOMPARE(m_boxes[0].icon, MessageIcon::Stop);

        // A write that fails part way: the device stays a device, nothing is confirmed.
        m_boxes.clear();
        // On Linux, /dev/full accepts the open but fails every write with no space left, so the
        // save fails part way through.
        clickWithAnswer(g_mainWindow->saveButton, QStringLiteral("/dev/full"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(QString::fromUtf8(m_boxes[0].text), QStringLiteral("Stream-Schreibfehler."));
        QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());

        // Replacing a file goes through a temporary file beside it: the old one is whole until the new one is.
        QCOMPARE(readFile(pathBytes("old.vkp")), std::string("old\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), filesBefore);
        QVERIFY(g_mainWindow->isVisible());
    }

    // The memo's scroll bar follows the help to its top (the contract reads the memo's first line in view).
    void helpMovesTheScrollBarToTheTop()
    {
        // A 2 MiB image whose listing is long enough to scroll the memo. QTRY waits, because the
        // scroll bar may only move as the listing grows.
        writeFile(pathBytes("image.bin"), windowcontract::patternedImage(2 * kMiB, 0x4000));
        open(path("image.bin"));
        QTRY_VERIFY(g_mainWindow->listingMemo->verticalScrollBar()->value() > 0);
        QTest::mouseClick(g_mainWindow->helpButton, Qt::LeftButton);
        QCOMPARE(g_mainWindow->listingMemo->verticalScrollBar()->value(), 0);
    }

    // ---- the window contract's scenarios (contracts/WindowContract.h), a row each

    void windowContract_data()
    {
        // One data row per named scenario, carrying its index. This way each scenario passes or
        // fails on its own row under its own name.
        QTest::addColumn<int>("scenario");
        const std::vector<windowcontract::NamedScenario>& scenarios = windowcontract::windowScenarios();
        for (std::size_t i = 0; i < scenarios.size(); ++i)
            QTest::newRow(scenarios[i].name) << static_cast<int>(i);
    }

    void windowContract()
    {
        QFETCH(int, scenario);
        // The index is looked up in the same scenario list that made the rows.
        QVERIFY(passes(windowcontract::windowScenarios()[static_cast<std::size_t>(scenario)].run));
    }

    void aListingPastTheMemosBudgetShowsTheOutOfMemoryBoxAndTheWindowGoesOn()
    {
        // About 75,000 patch lines, some 2.5 MB, against a memo that may hold 256 KiB.
        writeFile(pathBytes("dense.bin"), windowcontract::patternedImage(9 * kMiB, 0x70000));
        // The small budget applies to this one open and is restored right after, so later steps
        // run with the budget worked out from the machine's memory.
        g_mainWindow->listingMemo->model().setBudget(256 * 1024);
        open(path("dense.bin"));
        g_mainWindow->listingMemo->model().setBudget(listingMemoBudget(physicalMemoryBytes()));
        // Exactly one box, the out-of-memory error with the Stop icon, and no confirmation.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(QString::fromUtf8(m_boxes[0].text),
                 QString::fromUtf8("Expandieren des Speicher-Stream wegen Speichermangel nicht m\xC3\xB6glich."));
        QCOMPARE(m_boxes[0].icon, MessageIcon::Stop);
        // The lines listed so far stay, whole; the scan went no further.
        const std::vector<std::string> lines = memoLines(*g_mainWindow->listingMemo);
        QVERIFY(lines.size() > 1000 && lines.size() < 75000);
        QCOMPARE(std::vector<std::string>(lines.begin(), lines.begin() + 9), withHeader({"; C55, v1"}));
        QCOMPARE(lines.back().size(), lines[10].size());
        QVERIFY(g_mainWindow->scanGauge->percentDone() < 100);
        // The window goes on: help, and a small image, work as ever.
        QTest::mouseClick(g_mainWindow->helpButton, Qt::LeftButton);
        // Help fills the memo with 42 lines, replacing the cut-short listing.
        QCOMPARE(g_mainWindow->listingMemo->lines().count(), 42);
        writeFile(pathBytes("small.bin"), Bytes(9 * kMiB, 0x00));
        open(path("small.bin"));
        QCOMPARE(memoLines(*g_mainWindow->listingMemo), withHeader({"; WARNING: Unknown/Unsupported Modell", ""}));
        // Still one box, the earlier out-of-memory one: the small image added none.
        QCOMPARE(m_boxes.size(), 1);
    }

    void theMemoEditsWithTheKeysTheMouseAndItsMenu()
    {
        qt::Memo& memo = *g_mainWindow->listingMemo;
        // setPlainText takes LF, but the memo's text reads back with CR LF breaks.
        memo.setPlainText(QStringLiteral("one two\nthree"));
        g_mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(g_mainWindow));
        memo.setFocus();
        QTRY_VERIFY(memo.hasFocus());
        struct Step {
            const char* what;
            std::function<void()> keys;
            const char* text;
            int selectionStart, selectionEnd;
        };
        // Each step gives the expected Windows-1252 text and the selection as offsets into it, so
        // a line break counts as two characters. After End on "one two" the caret is at 7, and
        // after Enter it is at 9. Ctrl+A selects 0 to 18, which is 7 + 2 + 2 + 2 + 5.
        const std::vector<Step> steps = {
            {"End", [&] { QTest::keyClick(&memo, Qt::Key_End); }, "one two\r\nthree", 7, 7},
            {"Enter", [&] { QTest::keyClick(&memo, Qt::Key_Return); }, "one two\r\n\r\nthree", 9, 9},
            {"typing", [&] { QTest::keyClicks(&memo, QStringLiteral("ab")); }, "one two\r\nab\r\nthree", 11, 11},
            {"Backspace", [&] { QTest::keyClick(&memo, Qt::Key_Backspace); }, "one two\r\na\r\nthree", 10, 10},
            {"Ctrl+Z", [&] { QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier); }, "one two\r\nab\r\nthree", 10,
             11},
            {"Shift+Up", [&] { QTest::keyClick(&memo, Qt::Key_Up, Qt::ShiftModifier); }, "one two\r\nab\r\nthree", 2,
             10},
            {"Ctrl+X", [&] { QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier); }, "onb\r\nthree", 2, 2},
            {"Ctrl+V", [&] { QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier); }, "one two\r\nab\r\nthree", 10,
             10},
            {"Ctrl+A", [&] { QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier); }, "one two\r\nab\r\nthree", 0,
             18},
            {"Ctrl+C keeps the text", [&] { QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier); },
             "one two\r\nab\r\nthree", 0, 18},
            {"Ctrl+Home", [&] { QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier); }, "one two\r\nab\r\nthree",
             0, 0},
            {"Shift+Ctrl+Right",
             [&] { QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier); },
             "one two\r\nab\r\nthree", 0, 4},
            {"Delete", [&] { QTest::keyClick(&memo, Qt::Key_Delete); }, "two\r\nab\r\nthree", 0, 0},
        };
        // Each step's name goes into its failure message, so a failure names the key that broke
        // it.
        for (const Step& s : steps) {
            s.keys();
            QVERIFY2(memo.windows1252Text() == s.text, s.what);
            QVERIFY2(memo.selectionStart() == s.selectionStart && memo.selectionEnd() == s.selectionEnd, s.what);
        }
        // Ctrl+C put the whole text on the clipboard with its CR LF breaks.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one two\r\nab\r\nthree"));

        // The mouse: a press and a drag select, a double click takes a word; a mouse selection is the X11 primary
        // selection where there is one.
        const int row = QFontMetrics(memo.font()).lineSpacing();
        // Sent straight to the memo: QTest's own mouse state stays as the other tests expect it.
        const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), memo.viewport()->mapToGlobal(QPointF(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(memo.viewport(), &event);
        };
        // Drags from the start of the first line to x = 400 on the third line, beyond the end of
        // "three". This selects everything in "two\r\nab\r\nthree": 3 + 2 + 2 + 2 + 5 = 14.
        mouse(QEvent::MouseButtonPress, QPoint(3, row / 2), Qt::LeftButton);
        mouse(QEvent::MouseMove, QPoint(400, row * 2 + row / 2), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, QPoint(400, row * 2 + row / 2), Qt::NoButton);
        QCOMPARE(memo.selectionStart(), 0);
        QCOMPARE(memo.selectionEnd(), 14);
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), memo.selectedText());
        // A double click on the second line selects its one word, "ab".
        mouse(QEvent::MouseButtonDblClick, QPoint(3, row + row / 2), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, QPoint(3, row + row / 2), Qt::NoButton);
        QCOMPARE(memo.selectedText(), QStringLiteral("ab"));

        // The menu: the edit control's entries, enabled as they apply.
        const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
        QStringList entries;
        // Drops any shortcut text after a tab, and marks disabled entries with " (off)". With a
        // selection, text, undo history and clipboard text, every entry is expected to be enabled.
        for (const QAction* action : menu->actions())
            entries << (action->isSeparator()
                            ? QStringLiteral("-")
                            : action->text().section(u'\t', 0, 0) + (action->isEnabled() ? "" : " (off)"));
        QCOMPARE(entries, (QStringList{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "&Delete", "-", "Select &All"}));
        // Index 2 is Cut, after Undo and the separator. It removes the selected "ab" and leaves
        // that line empty.
        menu->actions().at(2)->trigger(); // cut
        QCOMPARE(memo.windows1252Text(), std::string("two\r\n\r\nthree"));

        // Tab moves the focus on.
        QTest::keyClick(&memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(g_mainWindow->copyButton));
    }

    void theEndOfALongListingIsReachedAndTypedAtWithoutLayingItOutWhole()
    {
        qt::Memo& memo = *g_mainWindow->listingMemo;
        // Adds 300,000 lines through the line list and flushes them once. The scroll bar counts
        // lines, not pixels, so its maximum is the line count less the rows in view, and it ends
        // at that maximum.
        for (int line = 0; line < 300000; ++line)
            memo.lines().add("0x00A00000: DC4D484A3D0A DC4D484ACC00");
        memo.lines().flush();
        QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
        QCOMPARE(memo.verticalScrollBar()->maximum(), memo.model().lineCount() - memo.visibleRows());
        memo.setFocus();
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(memo.verticalScrollBar()->value(), 0);
        QTest::keyClick(&memo, Qt::Key_PageDown);
        // Page Down moves one row less than the rows in view, so one line of overlap stays
        // visible.
        QCOMPARE(memo.verticalScrollBar()->value(), memo.visibleRows() - 1);
        const QPointF at(50, 50);
        // Two wheel notches downward, an angle delta of -240 at 120 per notch, scroll by twice the
        // application's wheel-scroll lines.
        QWheelEvent wheel(at, memo.viewport()->mapToGlobal(at), {}, QPoint(0, -2 * 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(memo.viewport(), &wheel);
        QCOMPARE(memo.verticalScrollBar()->value(), memo.visibleRows() - 1 + 2 * QApplication::wheelScrollLines());
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&memo, QStringLiteral("typed"));
        QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
        const std::string text = memo.windows1252Text();
        // The last 44 bytes are the last patch line (37), its CR LF (2) and the typed word (5),
        // which shows typing at the end of the text works.
        QCOMPARE(text.substr(text.size() - 44), std::string("0x00A00000: DC4D484A3D0A DC4D484ACC00\r\ntyped"));
        // The scroll bar's thumb names the top line.
        memo.verticalScrollBar()->setValue(1234);
        // Moving the scroll bar sets the model's top line, so the model and the view agree on what
        // is in view.
        QCOMPARE(memo.model().topLine(), 1234);
    }

    void exceptionInAHandlerIsShownAndTheWindowGoesOn()
    {
        // The throwing answer runs inside the open button's handler. The box shows the exception's
        // message with a full stop added, captioned with the application title.
        m_answer = [](const qt::FileDialog&) -> std::optional<QString> { throw std::runtime_error("kaputt"); };
        QTest::mouseClick(g_mainWindow->openButton, Qt::LeftButton);
        m_answer = nullptr;
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(QString::fromUtf8(m_boxes[0].text), QStringLiteral("kaputt."));
        QCOMPARE(QString::fromUtf8(m_boxes[0].caption), QStringLiteral("Dravik"));
        QTest::mouseClick(g_mainWindow->helpButton, Qt::LeftButton);
        // Help still works after the exception and fills the memo with its 42 lines.
        QCOMPARE(g_mainWindow->listingMemo->lines().count(), 42);
    }

    // A save on a file system that is full, or fills part way: the old file stays whole, nothing else is left,
    // and the write error is shown instead of "saved.". The small listing is the usual case.
    void saveOnAFullFileSystemKeepsTheOldFile_data()
    {
        // The listing size in characters, and whether the file system is filled before the save.
        QTest::addColumn<int>("listingSize");
        QTest::addColumn<bool>("fillFirst");
        QTest::newRow("small listing, full file system") << 300 << true;
        QTest::newRow("large listing, fills part way") << 200000 << false;
    }

    void saveOnAFullFileSystemKeepsTheOldFile()
    {
        QFETCH(int, listingSize);
        QFETCH(bool, fillFirst);
        // Only root can unshare and mount, so without root the test is skipped, not failed.
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system");
        // A private mount namespace keeps the tmpfs invisible outside this process. Making /
        // recursively private stops the mount from spreading back to the host.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("this sandbox forbids a private mount namespace");
        const QString small = path(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(small));
        // A 32 KiB tmpfs, small enough to fill quickly.
        if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=32k") != 0)
            QSKIP("this sandbox forbids mounting a tmpfs");
        const QString target = small + QStringLiteral("/old.vkp");
        writeFile(target.toStdString(), bytesOf("old\r\n"));
        // Writes 1 KiB blocks until the stream fails, which leaves no room for even the
        // 300-character listing.
        if (fillFirst) {
            std::ofstream filler((small + QStringLiteral("/filler")).toStdString(), std::ios::binary);
            const std::string block(1024, 'f');
            while (filler.write(block.data(), block.size()))
                ;
        }
        // 300 characters would fit on an empty file system. 200,000 exceed the whole 32 KiB, so
        // that write fails part way through.
        g_mainWindow->listingMemo->setPlainText(QString(listingSize, u'x'));
        clickWithAnswer(g_mainWindow->saveButton, target);
        const std::string after = readFile(target.toStdString());
        // Hidden files are listed too, so a leftover temporary file beside the target would show;
        // the filler is the only other file expected.
        QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("filler"));
        ::umount(small.toLocal8Bit().constData());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(QString::fromUtf8(m_boxes[0].text), QStringLiteral("Stream-Schreibfehler."));
        QCOMPARE(m_boxes[0].icon, MessageIcon::Stop);
        QCOMPARE(after, std::string("old\r\n"));
        QCOMPARE(left, QStringList{QStringLiteral("old.vkp")});
    }

    void inputDuringARunIsHeldBackAndACloseWaitsForTheEnd()
    {
        // A blank 9 MiB image with one pattern planted, so the scan runs long enough to dispatch
        // many times and lists that one line.
        Bytes image(9 * kMiB, 0x00);
        plant(image, 2 * kMiB + 100, kPatternB);
        writeFile(pathBytes("image.bin"), image);
        int dispatches = 0;
        bool visibleAfterClose = false;
        // On the fifth dispatch, mid-scan, it clicks help, types a key, opens a second file and
        // closes the window; none of these may act during the run. The sixth dispatch records
        // whether the window is still shown after the close request.
        m_onDispatch = [&] {
            ++dispatches;
            if (dispatches == 5) {
                QTest::mouseClick(g_mainWindow->helpButton, Qt::LeftButton);
                QTest::keyClick(g_mainWindow->listingMemo, Qt::Key_X);
                m_nextFile = path("second.bin");
                QTest::mouseClick(g_mainWindow->openButton, Qt::LeftButton);
                g_mainWindow->close();
            }
            if (dispatches == 6)
                visibleAfterClose = g_mainWindow->isVisible();
        };
        open(path("image.bin"));
        // The scan kept dispatching well past the fifth dispatch.
        QVERIFY(dispatches > 100);
        QVERIFY(visibleAfterClose);
        // The memo holds only this image's listing: no help, no typed x, and no listing of
        // second.bin.
        QCOMPARE(memoLines(*g_mainWindow->listingMemo),
                 withHeader({"; WARNING: Unknown/Unsupported Modell", "", "200064: DC4D484A3D0A DC4D484ACC00"}));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(!g_mainWindow->isVisible()); // the close took effect when the run ended
    }

    void realDialogsOnce()
    {
        // The product's own dialogs, driven through a timer inside their event loops.
        m_realDialogs = true;
        // Help first, so the saved file holds help's lines, which shows as 42 line breaks below.
        QTest::mouseClick(g_mainWindow->helpButton, Qt::LeftButton);
        QString boxText, boxTitle;
        // The save dialog runs its own modal loop, and the timer fires inside it. The inner timer
        // is set before accept, so it fires inside the confirmation box's loop that follows and
        // closes that box too.
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->nameFilters().first(), QStringLiteral("v_Klay Patch (*.vkp)"));
            // The default extension is the commands' to add: a typed name that exists stays as typed.
            QCOMPARE(dialog->defaultSuffix(), QString());
            // The name is given without an extension; the box text shows that .vkp was added, as
            // the file name real.vkp.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path("real"));
            QTimer::singleShot(200, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                boxText = box->text();
                boxTitle = box->windowTitle();
                box->accept();
            });
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(g_mainWindow->saveButton, Qt::LeftButton);
        // Reset right after, so cleanup and later slots go back to the test's answers.
        m_realDialogs = false;
        QCOMPARE(boxText, path("real.vkp") + QStringLiteral(" saved."));
        QCOMPARE(boxTitle, QStringLiteral("Dravik"));
        const std::string saved = readFile(pathBytes("real.vkp"));
        QCOMPARE(std::count(saved.begin(), saved.end(), '\n'), 42L);
    }

    // The real questions of the Patch check (the port's choice of FROM, the undo patch there already): Yes, No and
    // Cancel answer as pressed, Escape is Cancel where there is one; each leaves its picture in the build folder.
    void theRealQuestionsAnswerAsPressedAndLeavePictures()
    {
        // Each row has the question, the picture file to save or an empty string for none, the
        // button to press, and the answer expected.
        const struct {
            const char* picture;
            QuestionRequest request;
            QMessageBox::StandardButton press; // NoButton: Escape
            QuestionAnswer answer;
        } rows[] = {
            {"port-question.png",
             {portFromQuestionText("patches/C60v27/hook.vkp", "C60v27"), "Patch check", true},
             QMessageBox::Yes,
             QuestionAnswer::Yes},
            {"",
             {portFromQuestionText("hook.vkp", ""), "Patch check", true},
             QMessageBox::NoButton,
             QuestionAnswer::Cancel},
            {"undo-question.png",
             {"The undo patch /phones/copy-undo.vkp exists already: it may be the only way back from an earlier "
              "flash.\n\nReplace it with the undo patch of this copy?",
              "Patch check", false},
             QMessageBox::No,
             QuestionAnswer::No},
        };
        for (const auto& row : rows) {
            bool pressed = false;
            // 200 ms after ask() starts its modal loop, the timer finds the box, saves its picture
            // when the row names one, and presses the row's button or Escape. pressed shows that
            // the timer ran inside that loop.
            QTimer::singleShot(200, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                if (*row.picture != '\0')
                    box->grab().toImage().save(QDir(qEnvironmentVariable("DRAVIK_TEST_OUTPUT_DIR", QDir::tempPath()))
                                                   .filePath(QString::fromUtf8(row.picture)));
                pressed = true;
                if (row.press == QMessageBox::NoButton)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->button(row.press)->click();
            });
            // Asked straight through the system boxes, not through the window, so only the box's
            // own button mapping is under test.
            const QuestionAnswer answer = qt::systemMessageBoxes().ask(row.request, g_mainWindow);
            QVERIFY(pressed);
            QCOMPARE(answer, row.answer);
        }
    }

    // The Patch check's save dialogs ask before they replace a file, in Qt's own dialog; save vkp's does not.
    void theRealSaveDialogsOfThePatchCheckAskBeforeReplacing()
    {
        qt::PatchCheckHost& host = g_mainWindow->patchCheckHost();
        // References to the dialog settings that the host holds, plus the listing save's constant
        // settings, which must not confirm.
        const struct {
            const char* name;
            const FileDialogSettings& settings;
            bool asks;
        } rows[] = {
            {"bundle", host.bundleDialog().settings(), true},
            {"patched copy", host.copyDialog().settings(), true},
            {"ported patch", host.ports().saveDialog().settings(), true},
            {"save vkp", kSaveListingDialogSettings, false},
        };
        m_realDialogs = true;
        for (const auto& row : rows) {
            // A real Save dialog opened in the temporary folder. The timer records whether it
            // would confirm a replace and which folder it shows, then rejects it, so execute()
            // reports no choice.
            qt::FileDialog dialog(qt::FileDialog::Kind::Save, row.settings, g_mainWindow, *this);
            dialog.openIn(qt::pathFromQString(m_dir.path()));
            std::optional<bool> confirms;
            QString folder;
            QTimer::singleShot(200, [&] {
                auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (shown == nullptr)
                    return;
                confirms = !shown->testOption(QFileDialog::DontConfirmOverwrite);
                folder = shown->directory().absolutePath();
                shown->reject();
            });
            QVERIFY(!dialog.execute());
            QVERIFY2(confirms.has_value(), row.name);
            QVERIFY2(*confirms == row.asks, row.name);
            QCOMPARE(folder, QDir(m_dir.path()).absolutePath());
        }
        m_realDialogs = false;
    }

    // A typed name that exists is opened as typed: no extension is added to it.
    void realOpenDialogTakesAnExistingNameAsTyped()
    {
        // The image without an extension holds a C55 signature. noext.bin is only 10 blank bytes,
        // so adding .bin to the typed name would open the wrong file and give a different listing.
        Bytes image(2 * kMiB, 0x00);
        plantSignature(image, 0, bytesOf("C55"), 38);
        writeFile(pathBytes("noext"), image);
        writeFile(pathBytes("noext.bin"), Bytes(10, 0x00));
        m_realDialogs = true;
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->nameFilters(),
                     (QStringList{QStringLiteral("Fullflash (*.bin)"), QStringLiteral("Martech Fullflash (*.fls)"),
                                  QStringLiteral("all Files (*)")}));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path("noext"));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(g_mainWindow->openButton, Qt::LeftButton);
        m_realDialogs = false;
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(memoLines(*g_mainWindow->listingMemo), withHeader({"; C55, v38", ""}));
    }

    // ---- the image by argument or drop, and the Patch check

    // A C55 image with two bytes planted at 0x100 and two at 0x200, and patches of every verdict in a folder.
    void writePatchCheckFixture() { windowcontract::writePatchCheckFixture(qt::pathFromQString(m_dir.path())); }

    // Drags the files onto target and drops them there, as the window system delivers it (through the
    // application's event filters); whether the drag was accepted.
    bool dropFiles(QWidget* target, const QStringList& files)
    {
        // Sends a drag-enter and then a drop at (20, 20), with the files as local-file URLs. The
        // drop is sent even when the enter was refused, and the result is whether the enter was
        // accepted.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        data.setUrls(urls);
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted();
    }

    void anImageByArgumentOrDropOpensAsTheOpenButtonDoes()
    {
        // Lists c55.bin once with the button, as the reference listing.
        writePatchCheckFixture();
        open(path("c55.bin"));
        const std::vector<std::string> byButton = memoLines(*g_mainWindow->listingMemo);
        // Three more opens: through openImageFile, used for a file given as an argument, by a drop
        // on the window, and by a drop on the memo's viewport. The memo and gauge are cleared
        // first each time, so the same lines and a full gauge prove each path listed the image
        // again.
        for (int way = 0; way < 3; ++way) {
            g_mainWindow->listingMemo->lines().clear();
            g_mainWindow->scanGauge->setProgress(0);
            if (way == 0)
                g_mainWindow->openImageFile(qt::pathFromQString(path("c55.bin")));
            else
                QVERIFY(
                    dropFiles(way == 1 ? static_cast<QWidget*>(g_mainWindow) : g_mainWindow->listingMemo->viewport(),
                              {path("c55.bin")}));
            QCOMPARE(memoLines(*g_mainWindow->listingMemo), byButton);
            QCOMPARE(g_mainWindow->scanGauge->percentDone(), 100);
        }
        QVERIFY(m_boxes.isEmpty());
        // A file that cannot be read: the general error display, as after the dialog.
        QVERIFY(dropFiles(g_mainWindow, {path("none.bin")}));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, MessageIcon::Stop);
        QVERIFY(QString::fromStdString(m_boxes[0].text).contains(QStringLiteral("none.bin")));
        // Dropping text that is not a file is the memo's business still.
        QVERIFY(g_mainWindow->patchCheckHost().window() == nullptr);
    }

    void aDropDuringARunIsIgnored()
    {
        // The first open gives the reference listing; the second open is the run the drops land
        // in.
        writePatchCheckFixture();
        open(path("c55.bin"));
        const std::vector<std::string> listing = memoLines(*g_mainWindow->listingMemo);
        int dispatches = 0;
        // On the second dispatch of the second open, a patch folder and a missing file are
        // dropped. Neither may start a Patch check or show a box, and the listing must equal the
        // first one.
        m_onDispatch = [&] {
            if (++dispatches == 2) {
                dropFiles(g_mainWindow, {path("patches")});
                dropFiles(g_mainWindow, {path("none.bin")});
            }
        };
        open(path("c55.bin"));
        QVERIFY(dispatches > 2);
        QCOMPARE(memoLines(*g_mainWindow->listingMemo), listing);
        QVERIFY(g_mainWindow->patchCheckHost().window() == nullptr);
        QVERIFY(m_boxes.isEmpty());
    }

    void droppedPatchesShowThePatchCheckWindow()
    {
        // The folder holds patches of each verdict.
        writePatchCheckFixture();
        // Without an open image: the box is an information box (the rest, and the window with an image open, are
        // the window contract's).
        QVERIFY(dropFiles(g_mainWindow, {path("patches")}));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, MessageIcon::Information);
    }

    void theMemoMenuEntryChecksTheChosenFiles()
    {
        writePatchCheckFixture();
        std::optional<QStringList> answer = QStringList{path("patches/applies.vkp"), path("patches/clash.vkp")};
        int dialogs = 0;
        m_severalAnswer = [&](const qt::FileDialog& dialog) {
            ++dialogs;
            // QCOMPARE returns from the function it is in, so it sits in an immediately called
            // lambda, which lets the answer still be returned.
            [&] { QCOMPARE(dialog.kind(), qt::FileDialog::Kind::OpenSeveral); }();
            return answer;
        };
        // Opens the memo's context menu and picks the entry, through the menu's own loop.
        const auto pickCheckPatches = [&] {
            bool found = false;
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr)
                    return;
                const QList<QAction*> actions = menu->actions();
                // The memo's own entries, a separator, "Check patches…" and "Check a folder of patches…".
                found = actions.size() > 2 &&
                        actions.at(actions.size() - 2)->text() == QString::fromUtf8("Check patches\u2026") &&
                        actions.constLast()->text() == QString::fromUtf8("Check a folder of patches\u2026") &&
                        actions.at(actions.size() - 3)->isSeparator();
                menu->setActiveAction(actions.at(actions.size() - 2));
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 30),
                                    g_mainWindow->listingMemo->viewport()->mapToGlobal(QPoint(30, 30)));
            QApplication::sendEvent(g_mainWindow->listingMemo->viewport(), &event);
            return found;
        };
        QVERIFY(pickCheckPatches());
        // With no image open, the entry shows the open-an-image-first box and asks for no files.
        QCOMPARE(dialogs, 0); // no image open: the box, and no dialog
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, std::string(kOpenImageFirstText));
        m_boxes.clear();

        open(path("c55.bin"));
        QVERIFY(pickCheckPatches());
        // The survey runs in the background, and QTRY waits until it ends.
        QTRY_VERIFY(!g_mainWindow->patchCheckHost().commands().surveyRunning());
        QCOMPARE(dialogs, 1);
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        QVERIFY(window != nullptr);
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(window->table->item(1, 0)->text(), QStringLiteral("clash.vkp"));
        // Both chosen patches are listed. The clash between them is counted in the totals but not
        // among the ticked patches.
        QCOMPARE(window->clashes->toPlainText(),
                 QStringLiteral("none among the ticked patches (1 clash in all: the rows marked \"clashes with\")"));
        QVERIFY(m_boxes.isEmpty());
    }

    // What only Qt shows of the ticked patches joined (the rest is the window contract's): the table's headings,
    // the boxes' icons and the dialogs' extensions.
    void theTickedPatchesAreJoinedWithTheBoxesAndDialogsOfQt()
    {
        // Runs the contract scenario first, then reads the Qt details it leaves behind: the
        // window, the boxes and their owners.
        QVERIFY(passes(windowcontract::theTickedPatchesAreJoinedSavedOrAppliedToACopy));
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        QVERIFY(window != nullptr);
        QCOMPARE(window->table->columnCount(), 6);
        QCOMPARE(window->table->horizontalHeaderItem(4)->text(), QStringLiteral("title"));
        // The clash, the bundle written, the open image refused, the copy written, the question of the undo patch.
        QCOMPARE(m_boxes.size(), 5);
        QCOMPARE(m_boxes[0].icon, MessageIcon::Stop);
        QCOMPARE(m_boxes[1].icon, MessageIcon::Information);
        // Only the icons of the first, second and fourth boxes are checked here; the contract
        // scenario checks the boxes' texts.
        QCOMPARE(m_boxes[3].icon, MessageIcon::Information);
        // The boxes of the Patch check belong to its window, not to the main window, which would cover it.
        QCOMPARE(m_boxOwners.size(), 5);
        QCOMPARE(m_boxOwners[3], static_cast<QWidget*>(window));
        // Each dialog's default extension comes from its settings, vkp for the bundle and bin for
        // the copy.
        QCOMPARE(std::string(g_mainWindow->patchCheckHost().bundleDialog().settings().defaultExtension), "vkp");
        QCOMPARE(std::string(g_mainWindow->patchCheckHost().copyDialog().settings().defaultExtension), "bin");
        // Both save dialogs ask before they replace a file; save vkp's does not.
        QVERIFY(g_mainWindow->patchCheckHost().bundleDialog().settings().confirmReplace);
        QVERIFY(g_mainWindow->patchCheckHost().copyDialog().settings().confirmReplace);
        QVERIFY(g_mainWindow->patchCheckHost().ports().saveDialog().settings().confirmReplace);
        QVERIFY(!kSaveListingDialogSettings.confirmReplace);
    }

    void patchCheckScreenshot()
    {
        writePatchCheckFixture();
        // A title in Cyrillic: "Заголовок" in Windows-1251.
        writeFile(pathBytes("patches/titled.vkp"),
                  bytesOf(";C55v38\r\n;\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\r\n;(c) x\r\n300: 00 01\r\n"));
        open(path("c55.bin"));
        // The whole patch folder is dropped, so the titled patch joins the fixture's patches in
        // the table.
        QVERIFY(dropFiles(g_mainWindow, {path("patches")}));
        QTRY_VERIFY(!g_mainWindow->patchCheckHost().commands().surveyRunning());
        qt::PatchCheckWindow* window = g_mainWindow->patchCheckHost().window();
        QVERIFY(window != nullptr);
        const QImage shot = window->grab().toImage();
        const QString out = QDir(qEnvironmentVariable("DRAVIK_TEST_OUTPUT_DIR", QDir::tempPath()))
                                .filePath(QStringLiteral("patch-check.png"));
        QVERIFY(shot.save(out));
        // The grab has exactly the window's declared size.
        QCOMPARE(shot.size(), QSize(patch_check_window::kWidth, patch_check_window::kHeight));
        // Nine characters show the title was read as Cyrillic, one character per byte.
        QCOMPARE(window->table->item(6, 4)->text().size(), 9); // the titled patch of the test before, in Cyrillic
        // The verdicts are drawn in their colours (antialiased: near them).
        bool green = false;
        bool red = false;
        // Looks at every pixel for one clearly green (green above 96, red and blue below 64) and
        // one clearly red, which tolerates antialiased edges.
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                green |= qGreen(pixel) > 96 && qRed(pixel) < 64 && qBlue(pixel) < 64;
                red |= qRed(pixel) > 144 && qGreen(pixel) < 64 && qBlue(pixel) < 64;
            }
        }
        QVERIFY(green);
        QVERIFY(red);
        qInfo("Patch check screenshot: %s", qPrintable(out));
    }

    // ---- porting a patch in conflict from the Patch check window

    // The two generated firmware images and a hook into a cave made for the first; the second is opened and
    // the patch dropped: a conflict. Returns the Patch check window.
    qt::PatchCheckWindow* openPortFixture()
    {
        // The patch is a hook into a cave built for the first image, but the second image is
        // opened, so the dropped patch is in conflict.
        const auto first = test::c166fw::firstFirmware();
        const auto second = test::c166fw::secondFirmware();
        writeFile(pathBytes("from.bin"), first.image);
        writeFile(pathBytes("image.bin"), second.image);
        QDir(m_dir.path()).mkpath(QStringLiteral("port"));
        const std::string patch = ";C55v24\r\n" + test::c166fw::vkpLines(test::c166fw::hookAndCave(first, first));
        writeFile(pathBytes("port/hook.vkp"), Bytes(patch.begin(), patch.end()));
        open(path("image.bin"));
        // A refused drop returns nullptr, so the caller's check fails instead of using a missing
        // window.
        if (!dropFiles(g_mainWindow, {path("port/hook.vkp")}))
            return nullptr;
        // Blocks until the survey ends, so the returned window already has its rows.
        g_mainWindow->patchCheckHost().commands().waitForSurvey();
        return g_mainWindow->patchCheckHost().window();
    }

    // What only Qt tells of the port (the rest is the window contract's): the kinds of its dialogs, FROM by an open
    // dialog and the name by a save dialog.
    void thePortAsksForFromByAnOpenDialogAndForTheNameByASaveDialog()
    {
        // After the scenario runs, this checks the kinds of all dialogs it asked for, in order.
        QVERIFY(passes(windowcontract::aPatchInConflictIsPortedFromThePatchCheckWindow));
        using Kind = qt::FileDialog::Kind;
        // The image by the open button, then FROM and the name; without FROM and cancelled, none.
        QCOMPARE(m_dialogKinds, (QList<Kind>{Kind::Open, Kind::Open, Kind::Save}));
    }

    void portReportScreenshot()
    {
        qt::PatchCheckWindow* window = openPortFixture();
        QVERIFY(window != nullptr);
        // Open dialogs get the first image as FROM, and the save dialog for the ported patch is
        // cancelled.
        m_answer = [&](const qt::FileDialog& dialog) -> std::optional<QString> {
            if (dialog.kind() == qt::FileDialog::Kind::Open)
                return path("from.bin");
            return std::nullopt;
        };
        // Yes to the first question the port asks.
        m_questionAnswers = {QuestionAnswer::Yes};
        // The single row is the conflicting hook, and it must be selected before Port can act on
        // it.
        window->table->selectRow(0);
        QTest::mouseClick(window->portButton, Qt::LeftButton);
        finishPort();
        qt::RecordChecksWindow* report = g_mainWindow->patchCheckHost().ports().reportWindow();
        QVERIFY(report != nullptr);
        const QImage shot = report->grab().toImage();
        const QString out =
            QDir(qEnvironmentVariable("DRAVIK_TEST_OUTPUT_DIR", QDir::tempPath())).filePath(QStringLiteral("port.png"));
        QVERIFY(shot.save(out));
        // The report window grabs at exactly 640 by 360.
        QCOMPARE(shot.size(), QSize(640, 360));
        qInfo("port report screenshot: %s", qPrintable(out));
    }

    // "port all…": the FROM files by an open dialog of several, the port off the window's thread; the ported patch
    // joins the table as a row of its own, checked against the image, and "save ported…" writes it into the folder
    // a folder dialog gives.
    void portAllAddsThePortedPatchesToTheTable()
    {
        qt::PatchCheckWindow* window = openPortFixture();
        QVERIFY(window != nullptr);
        QCOMPARE(window->portAllButton->text(), QString::fromUtf8("port all\u2026"));
        QCOMPARE(window->savePortedButton->text(), QString::fromUtf8("save ported\u2026"));
        QList<qt::FileDialog::Kind> kinds;
        // Both callbacks record the dialog kind in order, so the list shows which dialogs came and
        // when.
        m_severalAnswer = [&](const qt::FileDialog& dialog) -> std::optional<QStringList> {
            kinds.append(dialog.kind());
            return QStringList{path("from.bin")};
        };
        m_answer = [&](const qt::FileDialog& dialog) -> std::optional<QString> {
            kinds.append(dialog.kind());
            return path("ported-all");
        };
        m_questionAnswers = {QuestionAnswer::Yes};
        QTest::mouseClick(window->portAllButton, Qt::LeftButton);
        // Checked right after the click: the port runs off the window's thread, so it is still
        // running and Cancel is enabled.
        QVERIFY(g_mainWindow->patchCheckHost().ports().commands().portRunning());
        QVERIFY(window->cancelButton->isEnabled());
        finishPort();
        using Kind = qt::FileDialog::Kind;
        // So far only the several-files dialog has run. The ported patch is held in the table and
        // not saved until save ported is clicked.
        QCOMPARE(kinds, (QList<Kind>{Kind::OpenSeveral}));
        QCOMPARE(m_boxes.size(), 1); // the question
        // The ported row is checked against the image by a new survey, and waiting for it makes
        // its verdict final.
        g_mainWindow->patchCheckHost().commands().waitForSurvey();
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(window->table->item(1, 0)->text(), QStringLiteral("hook.vkp (ported)"));
        QCOMPARE(window->table->item(1, 1)->text(), QStringLiteral("applies"));
        QCOMPARE(window->table->item(1, 0)->checkState(), Qt::Checked);
        // The original row points to its ported row, and the ported row's tooltip says it has not
        // been saved.
        QVERIFY2(window->table->item(0, 3)->text().startsWith(QStringLiteral("ported: see hook.vkp (ported)")),
                 qPrintable(window->table->item(0, 3)->text()));
        QVERIFY2(window->table->item(1, 0)->toolTip().contains(QStringLiteral("not saved yet")),
                 qPrintable(window->table->item(1, 0)->toolTip()));
        QVERIFY(!QFileInfo::exists(path("ported-all")));

        // Saving asks for a folder through the single-answer dialog, answered with ported-all. The
        // file keeps the original patch's name.
        QTest::mouseClick(window->savePortedButton, Qt::LeftButton);
        QCOMPARE(kinds, (QList<Kind>{Kind::OpenSeveral, Kind::Folder}));
        QVERIFY(QFileInfo::exists(path("ported-all/hook.vkp")));
        QCOMPARE(m_boxes.size(), 2); // then what was written where
        QVERIFY2(m_boxes[1].text.rfind("1 ported patch written to ", 0) == 0, m_boxes[1].text.c_str());
        g_mainWindow->patchCheckHost().commands().waitForSurvey();
        // Saving re-surveys the row but keeps it as one row, and its tooltip now names the folder.
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(window->table->item(1, 1)->text(), QStringLiteral("applies"));
        QVERIFY(window->table->item(1, 0)->toolTip().contains(QStringLiteral("ported-all")));
    }

    void screenshot()
    {
        // The main window at startup, grabbed at its fixed 690 by 546.
        const QImage shot = g_mainWindow->grab().toImage();
        const QString out = QDir(qEnvironmentVariable("DRAVIK_TEST_OUTPUT_DIR", QDir::tempPath()))
                                .filePath(QStringLiteral("dravik-window.png"));
        QVERIFY(shot.save(out));
        QCOMPARE(shot.size(), QSize(690, 546));
        // The banner is drawn (not one flat colour), the memo is silver, the gauge shows 0%.
        QSet<QRgb> bannerColours;
        // Samples every seventh pixel along y = 493, the banner's middle row (448 + 90 / 2). More
        // than four colours shows a picture, not a flat fill.
        for (int x = 8; x < 678; x += 7)
            bannerColours.insert(shot.pixel(x, 493));
        QVERIFY(bannerColours.size() > 4);
        // (600, 400) lies inside the memo, which spans 8 to 681 across and 48 to 409 down, so it
        // shows the memo's silver background.
        QCOMPARE(QColor(shot.pixel(600, 400)), QColor(192, 192, 192));
        QCOMPARE(g_mainWindow->scanGauge->percentDone(), 0);
        QVERIFY(!QFontInfo(g_mainWindow->listingMemo->font()).family().isEmpty());
        qInfo("window screenshot: %s", qPrintable(out));
    }
};

// The Qt stand-ins held to the contracts of every line list and every gauge, and the gauge's drawing.
class ViewPartsTest : public QObject {
    Q_OBJECT

    // A memo in a window of its own, its lines under test.
    class MemoSubject final : public LineListSubject {
    public:
        // The line list under test is the memo's own; text() reads back the Windows-1252 bytes it
        // produces.
        LineList& lines() override { return m_memo.lines(); }
        std::string text() override { return m_memo.windows1252Text(); }

    private:
        // The memo is never shown; the contract only reads its lines and its text.
        qt::Memo m_memo;
    };

    // Counts the paints the gauge actually performs.
    class PaintCountingGauge final : public qt::Gauge {
    public:
        // Reset by the test before each phase, so each count covers that phase only.
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* event) override
        {
            // Counted before the base class paints, so every paint Qt delivers is counted.
            ++paints;
            Gauge::paintEvent(event);
        }
    };

private slots:
    void memoLinesKeepTheLineListContract()
    {
        // The factory makes a new memo for each contract check, so checks never share a memo.
        const std::vector<std::string> failures =
            lineListFailures([] { return std::unique_ptr<LineListSubject>(new MemoSubject); });
        for (const std::string& failure : failures)
            qWarning("%s", failure.c_str());
        QVERIFY(failures.empty());
    }

    void memoIsAnEditableTextToAssistiveTools()
    {
        qt::Memo memo;
        // Assistive tools see the CR LF break too, so "one\ntwo" has 8 characters.
        memo.setPlainText(QStringLiteral("one\ntwo"));
        // Selects from 5 to 8, with the cursor at the selection's end, as the interface reports.
        memo.setSelection(5, 3);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().editable && accessible->state().multiLine);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text != nullptr);
        QCOMPARE(text->characterCount(), 8);
        QCOMPARE(text->text(0, 8), QStringLiteral("one\r\ntwo"));
        QCOMPARE(text->cursorPosition(), 8);
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(std::make_pair(start, end), std::make_pair(5, 8));
        // Moving the cursor through the interface moves the memo's cursor and clears the
        // selection.
        text->setCursorPosition(2);
        QCOMPARE(memo.selectionStart(), 2);
        QCOMPARE(text->selectionCount(), 0);
    }

    void gaugeKeepsTheGaugeRules()
    {
        // The gauge's shared rules, checked on a new Qt gauge for each rule through the factory.
        const std::vector<std::string> failures = gaugeRuleFailures([] { return std::make_unique<qt::Gauge>(); });
        for (const std::string& failure : failures)
            qWarning("%s", failure.c_str());
        QVERIFY(failures.empty());
    }

    void gaugeRepaintsOnlyWhenThePercentageChanges()
    {
        PaintCountingGauge gauge;
        // Shown and exposed first, so every change that follows could cause a real paint that
        // would be counted.
        gauge.resize(200, 25);
        gauge.setMaxValue(100'000);
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        QTRY_VERIFY(gauge.paints > 0);
        QCoreApplication::processEvents();

        // The scan's pattern: a progress every 10,000 bytes, most of them within one percent.
        gauge.paints = 0;
        // Progress 0 to 990 in steps of 10, against a maximum of 100,000, stays below 1 percent
        // (990 / 100,000). None of these 100 calls may repaint, and neither may the maximum and
        // minimum changes after them.
        for (std::int32_t progress = 0; progress < 1000; progress += 10)
            gauge.setProgress(progress);
        gauge.setMaxValue(0);
        gauge.setMinValue(200'000);
        QCoreApplication::processEvents();
        QCOMPARE(gauge.paints, 0);

        gauge.setProgress(1000);
        // The percentage changes once here, so exactly one paint follows.
        QTRY_COMPARE(gauge.paints, 1);
        QCOMPARE(gauge.percentDone(), 1);

        // A new maximum that changes the percentage repaints too.
        gauge.setMaxValue(2000);
        // 1000 of a maximum of 2000 is 50 percent, a change, so one more paint.
        QTRY_COMPARE(gauge.paints, 2);
        QCOMPARE(gauge.percentDone(), 50);
    }

    void gaugeRendering_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("textOnBackground");
        QTest::addColumn<bool>("textOnBar");

        // Each row gives a percentage and whether text pixels are expected on the background and
        // on the bar.
        QTest::newRow("0%") << 0 << true << false;
        QTest::newRow("37%, bar short of the text") << 37 << true << false;
        QTest::newRow("50%, bar through the text") << 50 << true << true;
        QTest::newRow("100%") << 100 << false << true;
    }

    void gaugeRendering()
    {
        QFETCH(int, percent);
        QFETCH(bool, textOnBackground);
        QFETCH(bool, textOnBar);

        // Without any installed font no text is drawn, and the text checks below would fail for
        // the wrong reason.
        QVERIFY2(!QFontDatabase::families().isEmpty(), "no font installed: the text would not be drawn");
        qt::Gauge gauge;
        QFont font(QStringLiteral("DejaVu Sans"));
        // A fixed pixel size keeps the text's extent independent of screen resolution.
        font.setPixelSize(16);
        gauge.setFont(font);
        QVERIFY(!QFontInfo(gauge.font()).family().isEmpty());
        constexpr int kWidth = 200;
        constexpr int kHeight = 25;
        gauge.resize(kWidth, kHeight);
        gauge.setProgress(percent);

        const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(kWidth, kHeight));

        const QRgb black = qRgb(0, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        const QRgb green = qRgb(0, 128, 0);

        // A one-pixel black border on all four sides, at every percentage.
        for (int x = 0; x < kWidth; ++x) {
            QCOMPARE(image.pixel(x, 0), black);
            QCOMPARE(image.pixel(x, kHeight - 1), black);
        }
        for (int y = 0; y < kHeight; ++y) {
            QCOMPARE(image.pixel(0, y), black);
            QCOMPARE(image.pixel(kWidth - 1, y), black);
        }

        // The rows next to the border stay clear of the text: bar, then background, split at the percentage.
        const int innerWidth = kWidth - 2;
        // At 37 percent, barEnd is 1 + 198 * 37 / 100 = 1 + 73 = 74, so columns 1 to 73 are bar.
        // At 100 percent it is 199, covering the whole inside.
        const int barEnd = 1 + innerWidth * percent / 100; // exclusive
        // Only the rows right inside the border are checked pixel by pixel, because the centred
        // text never reaches them.
        for (const int y : {1, kHeight - 2}) {
            for (int x = 1; x < kWidth - 1; ++x)
                QCOMPARE(image.pixel(x, y), x < barEnd ? green : white);
        }

        // The text: dark pixels on the background, light ones on the bar.
        bool darkOnBackground = false;
        bool lightOnBar = false;
        // Between those rows, a red value above 160 on the bar counts as light text, since the
        // bar's green has no red. A green value below 96 on the background counts as dark text,
        // since white's green is 255.
        for (int y = 2; y < kHeight - 2; ++y) {
            for (int x = 1; x < kWidth - 1; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (x < barEnd)
                    lightOnBar |= qRed(pixel) > 160;
                else
                    darkOnBackground |= qGreen(pixel) < 96;
            }
        }
        QCOMPARE(darkOnBackground, textOnBackground);
        QCOMPARE(lightOnBar, textOnBar);
    }
};

int main(int argc, char** argv)
{
    // Widgets need the application to exist first, and both test objects share it.
    QApplication application(argc, argv);
    int failures = 0;
    {
        // Each test object is made in its own scope and destroyed before the next runs, so their
        // windows never overlap.
        MainWindowTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        ViewPartsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    // qExec returns a failure count per object, and any failure at all makes the exit code 1.
    return failures == 0 ? 0 : 1;
}

#include "qt_tests.moc"
