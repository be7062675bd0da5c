#pragma once

#include "PatchPortCommands.h"

#include <QObject>

#include <memory>

class QWidget;

namespace dravik {

class PatchCheckCommands;

namespace qt {

class FileDialog;
class FileDialogRunner;
class MessageBoxDisplay;
class RecordChecksWindow;

// The Qt view of the port from the Patch check window: the FROM and save dialogs and the report's window
// (read-only text in the listing's font, like a patch's record checks).
class PatchPorts final : public QObject, public PatchPortView {
    Q_OBJECT
public:
    // The dialogs ask through fileDialogs, the boxes go to messageBoxes: the main window's.
    PatchPorts(QWidget& mainWindow, PatchCheckCommands& checks, FileDialogRunner& fileDialogs,
               MessageBoxDisplay& messageBoxes);
    ~PatchPorts() override;

    PatchPortCommands& commands() { return m_commands; }
    FileDialog& fromDialog() { return *m_fromDialog; }
    FileDialog& saveDialog() { return *m_saveDialog; }
    // Created when first shown.
    RecordChecksWindow* reportWindow() const { return m_report; }

    // PatchPortView
    std::optional<std::filesystem::path> runPortFromDialog() override;
    std::optional<std::filesystem::path> runPortSaveDialog() override;
    void showPortReport(const std::string& caption, const std::string& text) override;
    void showMessageBox(const MessageBoxRequest& request) override;

private:
    QWidget& m_mainWindow;
    MessageBoxDisplay& m_messageBoxes;
    PatchPortCommands m_commands;
    std::unique_ptr<FileDialog> m_fromDialog;
    std::unique_ptr<FileDialog> m_saveDialog;
    RecordChecksWindow* m_report = nullptr; // owned by the main window, as a child window
};

} // namespace qt

} // namespace dravik
