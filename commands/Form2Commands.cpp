/*
 * Form2's handlers: one button runs CheckConnection and drops its result, the other hides the
 * form, and creation centres the form using centredTopLeft.
 */
#include "Form2Commands.h"

#include "CheckConnection.h"

namespace dravik {

void Form2Commands::Button1Click() { static_cast<void>(CheckConnection()); }

void Form2Commands::Button2Click() { m_view.hideForm2(); }

void Form2Commands::FormCreate()
{
    const ScreenPoint topLeft = centredTopLeft(m_view.screenSize(), m_view.outerSize());
    m_view.setLeft(topLeft.x);
    m_view.setTop(topLeft.y);
}

} // namespace dravik
