#pragma once

#include "Form1View.h"

namespace dravik {

// The behaviour of the main window TForm1: every handler under its name, and the run state of the open command.
// Each handler runs to its end on the GUI thread and shows what it throws in the general error display.
class Form1Commands {
public:
    explicit Form1Commands(Form1View& view) : m_view(view) {}

    // The memo's text at start-up.
    void FormShowStartupText();

    void cmdOpenFileClick();
    void cmdCopyClick();
    void cmdLinkClick();
    void cmdLinkMouseEnter();
    void cmdLinkMouseLeave();
    void cmdSaveVkpClick();
    void cmdHelpClick();
    void Image1Click();

    // A request to close the main window: true when it may close now. While the open command runs the request
    // is only marked, and the window is closed when the command has ended.
    bool closeQuery();
    bool openRunning() const { return m_openRunning; }

private:
    Form1View& m_view;
    bool m_openRunning = false;
    bool m_closeRequested = false;
};

} // namespace dravik
