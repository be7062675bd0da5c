#pragma once

#include "PatchCheckCommands.h"

#include <QObject>
#include <QWidget>

#include <memory>

class QLabel;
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

// The "Patch check" window: a row per patch (name, verdict in its colour, records, detail), the clashes below,
// and the port and copy buttons. A double click on a row asks for that patch's record checks.
class PatchCheckWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PatchCheckWindow(QWidget* owner);

    // Fills the window with the report, replacing what it showed.
    void showReport(const PatchCheckReport& report);

    QTableWidget* table;
    QLabel* clashesLabel;
    QPlainTextEdit* clashes;
    QPushButton* copyButton;
    QLabel* progressLabel;
    QPushButton* cancelButton;
    QPushButton* saveBundleButton;
    QPushButton* applyToCopyButton;
    QPushButton* portButton;

signals:
    void copyRequested();
    void cancelRequested();
    // The port button, with the selected row (-1: none).
    void portRequested(int row);
    void rowDoubleClicked(int row);
    void rowChosen(int row, bool chosen);
    void saveBundleRequested();
    void applyToCopyRequested();
};

// One patch's record checks, read-only, in the listing's font.
class RecordChecksWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RecordChecksWindow(QWidget* owner);
    void showText(const QString& caption, const QString& text);

    QPlainTextEdit* text;
};

// Hosts the Patch check in the Qt main window and is the view its commands talk to: takes files dropped on the
// main window (its listing memo included), adds "Check patches…" to the memo's context menu, and shows the Patch
// check window and the record checks.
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
    FileDialog& bundleDialog() { return *m_bundleDialog; }
    FileDialog& copyDialog() { return *m_copyDialog; }
    PatchPorts& ports() { return *m_ports; }

    // PatchCheckView
    std::optional<std::vector<std::filesystem::path>> runCheckPatchesDialog() override;
    void showPatchCheck(const PatchCheckReport& report) override;
    void showRecordChecks(const std::string& caption, const std::string& text) override;
    void putTextOnClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> runSaveBundleDialog(const std::filesystem::path& suggested) override;
    std::optional<std::filesystem::path> runPatchedCopyDialog(const std::filesystem::path& suggested) override;
    void showMessageBox(const MessageBoxRequest& request) override;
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
    std::unique_ptr<FileDialog> m_bundleDialog; // "save as one patch…": the dialog of save vkp
    std::unique_ptr<FileDialog> m_copyDialog;   // "apply to a copy…"
    std::unique_ptr<PatchPorts> m_ports;
    PatchCheckWindow* m_window = nullptr;         // owned by the main window, as a child window
    RecordChecksWindow* m_recordChecks = nullptr; // likewise
};

} // namespace qt

} // namespace dravik
