/*
 * Carries out the connection-check form's commands through ConnectionCheckView, so the window
 * system stays behind that interface; handle acts only on clicks of the two buttons.
 */
#include "ConnectionCheckCommands.h"

#include "CheckConnection.h"

namespace dravik {

void ConnectionCheckCommands::checkConnection() { static_cast<void>(os::isConnected()); }

void ConnectionCheckCommands::hideForm() { m_view.hideConnectionCheckForm(); }

void ConnectionCheckCommands::centreOnScreen()
{
    const ScreenPoint topLeft = centredTopLeft(m_view.screenSize(), m_view.outerSize());
    m_view.setLeft(topLeft.x);
    m_view.setTop(topLeft.y);
}

void ConnectionCheckCommands::handle(connection_check_form::Control control, ControlEvent event)
{
    using connection_check_form::Control;
    // Mouse enter and leave, and every event of the picture, do nothing.
    if (event != ControlEvent::Click)
        return;
    if (control == Control::CheckButton)
        checkConnection();
    else if (control == Control::HideButton)
        hideForm();
}

} // namespace dravik
