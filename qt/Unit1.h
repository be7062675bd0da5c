#pragma once

#include "Form1Commands.h"
#include "Form1View.h"

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace dravik {

namespace qt {
class FileDialog;
class InputHold;
class Label;
class Memo;
class TCGauge;
} // namespace qt

// The main window on Qt Widgets: the controls of Form1, and the Qt view of the main window's commands, to which
// every handler hands on.
class TForm1 : public QWidget, public Form1View {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    QPushButton* cmdOpenFile;
    qt::FileDialog* OpenDialog1;
    qt::Memo* Memo1;
    qt::TCGauge* CProgress;
    QPushButton* cmdCopy;
    qt::Label* cmdLink;
    QPushButton* cmdSaveVkp;
    qt::FileDialog* SaveDialog1;
    QPushButton* cmdHelp;
    qt::Label* Image1;

    // Called at every dispatch point of the open command, after the memo took the new lines and before waiting
    // messages are dispatched; for tests and benchmarks.
    static void setDispatchObserverForTesting(std::function<void()> observer);

    // Form1View
    LineList& memoLines() override;
    void memoFlushLines() override;
    std::string memoText() override;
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

public slots:
    void cmdOpenFileClick(QObject* sender);
    void cmdCopyClick(QObject* sender);
    void cmdLinkClick(QObject* sender);
    void cmdLinkMouseEnter(QObject* sender);
    void cmdLinkMouseLeave(QObject* sender);
    void cmdSaveVkpClick(QObject* sender);
    void cmdHelpClick(QObject* sender);
    void Image1Click(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Form1Commands m_commands;
    std::unique_ptr<qt::InputHold> m_inputHold;
};

extern TForm1* Form1;

} // namespace dravik
