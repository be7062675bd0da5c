#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace dravik {

namespace platform {
class FileDialog;
class Label;
class Memo;
class TCGauge;
} // namespace platform

// The main window: the open, copy, save and help commands, the maker's link and the sponsor's banner.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    QPushButton* cmdOpenFile;
    platform::FileDialog* OpenDialog1;
    platform::Memo* Memo1;
    platform::TCGauge* CProgress;
    QPushButton* cmdCopy;
    platform::Label* cmdLink;
    QPushButton* cmdSaveVkp;
    platform::FileDialog* SaveDialog1;
    QPushButton* cmdHelp;
    platform::Label* Image1;

    // Called at every dispatch point of the open command, after the memo took the new lines and before waiting
    // messages are dispatched; for tests and benchmarks.
    static void setDispatchObserverForTesting(std::function<void()> observer);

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
    // Lets the window repaint and move; clicks and keys are held back by the open command (dropped).
    void dispatchWaitingMessages();

    bool m_openRunning = false;
    bool m_closeRequested = false;
};

extern TForm1* Form1;

} // namespace dravik
