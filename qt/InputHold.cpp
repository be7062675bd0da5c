/*
 * Drops user input to widgets for as long as an InputHold object lives. The constructor installs
 * the object as an event filter on the application and the destructor removes it. isHeldInput
 * names the event types that are dropped; every other event passes on.
 */
#include "InputHold.h"

#include <QCoreApplication>
#include <QEvent>

namespace dravik::qt {

InputHold::InputHold() { QCoreApplication::instance()->installEventFilter(this); }

InputHold::~InputHold() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputHold::isHeldInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool InputHold::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the event before any widget sees it; input to objects that are not
    // widgets still passes.
    if (watched->isWidgetType() && isHeldInput(event))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace dravik::qt
