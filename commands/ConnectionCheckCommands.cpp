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

} // namespace dravik
