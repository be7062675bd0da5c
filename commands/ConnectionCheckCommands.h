#pragma once

#include "Centring.h"
#include "ControlEvent.h"
#include "FormLayout.h"

namespace dravik {

// What the connection-check form's commands need of a window system.
class ConnectionCheckView {
public:
    // The primary display's whole size in pixels, not the work area.
    virtual ScreenSize screenSize() = 0;
    // The form's outer size, frame and title bar included.
    virtual ScreenSize outerSize() = 0;
    virtual void setLeft(int left) = 0;
    virtual void setTop(int top) = 0;
    // Hides the form that the global g_connectionCheckForm points to.
    virtual void hideConnectionCheckForm() = 0;

protected:
    // Not owned through this interface.
    ~ConnectionCheckView() = default;
};

// The behaviour of the hidden connection-check form.
class ConnectionCheckCommands {
public:
    explicit ConnectionCheckCommands(ConnectionCheckView& view) : m_view(view) {}

    // Runs the connection check (os::isConnected); the result is dropped and nothing visible changes.
    void checkConnection();
    void hideForm();
    // The create handler: centres the form on the primary screen, Left first, then Top.
    void centreOnScreen();

    // An event of one of the form's controls: a click on the check button checks the connection, one on the hide
    // button hides the form; any other event does nothing.
    void handle(connection_check_form::Control control, ControlEvent event);

private:
    ConnectionCheckView& m_view;
};

} // namespace dravik
