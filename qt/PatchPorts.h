#pragma once

#include "PatchPortCommands.h"

#include <QObject>

#include <memory>

class QTimer;

namespace dravik {

class PatchCheckCommands;

namespace qt {

class FileDialog;
class FileDialogRunner;
class MessageBoxDisplay;
class PatchCheckHost;
class RecordChecksWindow;

// The Qt view of the port from the Patch check window: the question, the FROM and save dialogs, the report's
// window (read-only text in the listing's font, like a patch's record checks), the poll of the port's thread and
// its progress in the Patch check window. Its boxes, dialogs and report window belong to the Patch check window.
class PatchPorts final : public QObject, public PatchPortView {
    Q_OBJECT
public:
    // The dialogs ask through fileDialogs, the boxes go to messageBoxes: the main window's.
    PatchPorts(PatchCheckHost& host, PatchCheckCommands& checks, FileDialogRunner& fileDialogs,
               MessageBoxDisplay& messageBoxes);
    ~PatchPorts() override;

    PatchPortCommands& commands() { return m_commands; }
    FileDialog& fromDialog() { return *m_fromDialog; }
    FileDialog& saveDialog() { return *m_saveDialog; }
    FileDialog& allFromDialog() { return *m_allFromDialog; }
    FileDialog& folderDialog() { return *m_folderDialog; }
    // Created when first shown.
    RecordChecksWindow* reportWindow() const { return m_report; }

    // PatchPortView
    std::optional<std::filesystem::path> runPortFromDialog(const std::string& title,
                                                           const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> runPortSaveDialog(const std::filesystem::path& suggested) override;
    void showPortReport(const std::string& caption, const std::string& text) override;
    void showMessageBox(const MessageBoxRequest& request) override;
    QuestionAnswer askQuestion(const QuestionRequest& request) override;
    void startPortPolling() override;
    void stopPortPolling() override;
    void showPortProgress(const std::string& text, bool cancellable) override;
    std::optional<std::vector<std::filesystem::path>>
    runPortAllFromDialog(const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> runSavePortedFolderDialog(const std::filesystem::path& folder) override;

private:
    PatchCheckHost& m_host;
    MessageBoxDisplay& m_messageBoxes;
    QTimer* m_poll;
    std::unique_ptr<FileDialog> m_fromDialog;
    std::unique_ptr<FileDialog> m_saveDialog;
    std::unique_ptr<FileDialog> m_allFromDialog;
    std::unique_ptr<FileDialog> m_folderDialog;
    RecordChecksWindow* m_report = nullptr; // owned by the window it was made for, as a child window
    PatchPortCommands m_commands;           // last: a port still running is cancelled before the rest goes
};

} // namespace qt

} // namespace dravik
