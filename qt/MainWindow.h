#pragma once

#include "MainWindowCommands.h"
#include "MainWindowView.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

class QPushButton;

namespace dravik {

namespace qt {
class FileDialog;
class FileDialogRunner;
class MessageBoxDisplay;
class InputHold;
class ClickableLabel;
class Memo;
class Gauge;
class PatchCheckHost;
} // namespace qt

// What the main window is built with besides its owner: where its file dialogs and message boxes (and those of the
// Patch check) go, the product's QFileDialog and QMessageBox when null, and what is called at every dispatch point
// of the open command, after the memo took the new lines and before waiting messages are dispatched.
struct MainWindowSeams {
    qt::FileDialogRunner* fileDialogs = nullptr;
    qt::MessageBoxDisplay* messageBoxes = nullptr;
    std::function<void()> onDispatch;
};

// The main window on Qt Widgets: its controls, built from the form's description (FormLayout.h), and the Qt view of
// the main window's commands; every event of a control goes to MainWindowCommands::handle.
class MainWindow : public QWidget, public MainWindowView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* owner = nullptr, MainWindowSeams seams = {});
    ~MainWindow() override;

    QPushButton* openButton;
    qt::FileDialog* openDialog;
    qt::Memo* listingMemo;
    qt::Gauge* scanGauge;
    QPushButton* copyButton;
    qt::ClickableLabel* makerLink;
    QPushButton* saveButton;
    qt::FileDialog* saveDialog;
    QPushButton* helpButton;
    qt::ClickableLabel* sponsorBanner;

    qt::FileDialogRunner& fileDialogs() const { return m_fileDialogs; }
    qt::MessageBoxDisplay& messageBoxes() const { return m_messageBoxes; }

    // The open command on an image named on the command line.
    void openImageFile(const std::filesystem::path& path);
    // Dropped files and the memo's "Check patches…", and the Patch check window.
    qt::PatchCheckHost& patchCheckHost() { return *m_patchCheckHost; }

    // MainWindowView
    LineList& memoLines() override;
    void memoFlushLines() override;
    void writeMemoText(ByteSink& sink) override;
    void memoSetSelection(int start, int length) override;
    void memoSelectAll() override;
    void memoCopyToClipboard() override;
    ProgressGauge& progressGauge() override;
    std::optional<std::filesystem::path> runOpenDialog() override;
    std::optional<std::filesystem::path> runSaveDialog() override;
    void showMessageBox(const MessageBoxRequest& request) override;
    void openInBrowser(const std::string& address) override;
    void setLinkFontStyle(unsigned styles) override;
    void dispatchWaitingMessages() override;
    void setInputHeld(bool held) override;
    void closeMainWindow() override;

    // The widget of one of the form's controls.
    QWidget* control(main_window::Control which) const { return m_controls[static_cast<std::size_t>(which)]; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    qt::FileDialogRunner& m_fileDialogs;
    qt::MessageBoxDisplay& m_messageBoxes;
    std::function<void()> m_onDispatch;
    std::array<QWidget*, main_window::kControlCount> m_controls{};
    MainWindowCommands m_commands;
    std::unique_ptr<qt::InputHold> m_inputHold;
    std::unique_ptr<qt::PatchCheckHost> m_patchCheckHost;
};

extern MainWindow* g_mainWindow;

} // namespace dravik
