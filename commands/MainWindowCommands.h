#pragma once

#include "ControlEvent.h"
#include "FormLayout.h"
#include "MainWindowView.h"

namespace dravik {

// The behaviour of the main window: every handler, named for what it does, and the run state of the open command.
// Each handler runs to its end on the GUI thread and shows what it throws in the general error display.
class MainWindowCommands {
public:
    explicit MainWindowCommands(MainWindowView& view) : m_view(view) {}

    // The memo's text at start-up.
    void showStartupText();

    void openImage();
    void copyListing();
    void openMakerSite();
    void underlineMakerLink();
    void plainMakerLink();
    void saveListing();
    void showHelp();
    void openSponsorShop();

    // An event of one of the main window's controls: runs the handler that takes it (a click on the open, copy,
    // save and help buttons, on the maker link and on the sponsor banner; the pointer entering and leaving the
    // maker link). Any other event does nothing.
    void handle(main_window::Control control, ControlEvent event);

    // A request to close the main window: true when it may close now. While the open command runs the request
    // is only marked, and the window is closed when the command has ended.
    bool closeQuery();
    bool openRunning() const { return m_openRunning; }

private:
    MainWindowView& m_view;
    bool m_openRunning = false;
    bool m_closeRequested = false;
};

} // namespace dravik
