#pragma once

#include "PatchCheckCommands.h"

#include <QObject>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace dravik {

class MainWindow;
class MainWindowCommands;

namespace qt {

class FileDialog;
class Memo;
class PatchPorts;

// The "Patch check" window: the line naming the image checked, the filter and the tick all / none buttons, a row
// per patch (name, verdict in its colour, records, detail, title, firmware; the whole path and detail as
// tooltips), the totals line, the clashes among the ticked below, and the port and copy buttons. A double click on
// a row asks for that patch's record checks; a click on a heading sorts by that column. Resizable: the table grows
// with it. The rows are shown as the report's shown list orders them; every signal names the report's row.
class PatchCheckWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PatchCheckWindow(QWidget* owner);

    // Fills the window with the report, replacing what it showed.
    void showReport(const PatchCheckReport& report);
    // The row boxes, the clashes and the totals as the report has them.
    void showTicks(const PatchCheckReport& report);
    // The report's row shown at row of the table, or -1.
    int reportRow(int tableRow) const;

    QLabel* imageLine;
    QComboBox* verdictFilter;
    QLineEdit* textFilter;
    QPushButton* tickAllButton;
    QPushButton* tickNoneButton;
    QTableWidget* table;
    QLabel* totalsLine;
    QLabel* clashesLabel;
    QPlainTextEdit* clashes;
    QPushButton* copyButton;
    QLabel* progressLabel;
    QPushButton* cancelButton;
    QPushButton* saveBundleButton;
    QPushButton* applyToCopyButton;
    QPushButton* portButton;
    QPushButton* portAllButton;
    QPushButton* savePortedButton;

signals:
    void copyRequested();
    void cancelRequested();
    // The port button, with the selected row (-1: none).
    void portRequested(int row);
    void portAllRequested();
    void savePortedRequested();
    void rowDoubleClicked(int row);
    void rowChosen(int row, bool chosen);
    void saveBundleRequested();
    void applyToCopyRequested();
    void chooseAllRequested(bool chosen);
    void sortRequested(int column);
    void filterChanged(int verdictChoice, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillTicks(const PatchCheckReport& report);
    std::vector<std::size_t> m_shown; // the report's row of each table row
};

// One patch's record checks, read-only, in the listing's font.
class RecordChecksWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RecordChecksWindow(QWidget* owner);
    void showText(const QString& caption, const QString& text);

    QPlainTextEdit* text;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Hosts the Patch check in the Qt main window and is the view its commands talk to: takes files dropped on the
// main window (its listing memo included) and on the Patch check window, adds "Check patches…" and "Check a
// folder of patches…" to the memo's context menu, and shows the Patch check window and the record checks.
class PatchCheckHost final : public QObject, public PatchCheckView {
    Q_OBJECT
public:
    PatchCheckHost(MainWindow& mainWindow, MainWindowCommands& commands, Memo& memo);
    ~PatchCheckHost() override;

    PatchCheckCommands& commands() { return m_commands; }
    // Created when first shown.
    PatchCheckWindow* window() const { return m_window; }
    RecordChecksWindow* recordChecksWindow() const { return m_recordChecks; }
    FileDialog& dialog() { return *m_dialog; }
    FileDialog& folderDialog() { return *m_folderDialog; }
    FileDialog& bundleDialog() { return *m_bundleDialog; }
    FileDialog& copyDialog() { return *m_copyDialog; }
    PatchPorts& ports() { return *m_ports; }

    // PatchCheckView
    std::optional<std::vector<std::filesystem::path>>
    runCheckPatchesDialog(const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> runCheckFolderDialog(const std::filesystem::path& folder) override;
    void showPatchCheck(const PatchCheckReport& report) override;
    void refreshPatchCheck(const PatchCheckReport& report) override;
    void showPatchCheckTicks(const PatchCheckReport& report) override;
    void showRecordChecks(const std::string& caption, const std::string& text) override;
    void putTextOnClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) override;
    std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested,
                                                              const std::string& title) override;
    void showMessageBox(const MessageBoxRequest& request) override;
    QuestionAnswer askQuestion(const QuestionRequest& request) override;
    // What the boxes and the report windows of the Patch check belong to: its window while it is shown, else the
    // main window.
    QWidget* boxOwner() const;
    void startSurveyPolling() override;
    void stopSurveyPolling() override;
    void showSurveyProgress(const std::string& text, bool cancellable) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMemoMenu(const QPoint& at);
    PatchCheckWindow& ensureWindow();

    MainWindow& m_mainWindow;
    Memo& m_memo;
    QTimer* m_surveyPoll;
    PatchCheckCommands m_commands; // after the timer: a survey still running is cancelled before the timer goes
    std::unique_ptr<FileDialog> m_dialog;
    std::unique_ptr<FileDialog> m_folderDialog;
    std::unique_ptr<FileDialog> m_bundleDialog; // "save as one patch…": the dialog of save vkp
    std::unique_ptr<FileDialog> m_copyDialog;   // "apply to a copy…"
    std::unique_ptr<PatchPorts> m_ports;
    PatchCheckWindow* m_window = nullptr;         // owned by the main window, as a child window
    RecordChecksWindow* m_recordChecks = nullptr; // likewise
};

} // namespace qt

} // namespace dravik
