/*
 * Turns a label's mouse events into signals. A left press sets m_pressed. A later left release
 * inside the label's rect emits clicked. Entering and leaving emit their signals after QLabel's
 * own handling.
 */
#include "Label.h"

#include <QMouseEvent>

namespace dravik::qt {

void Label::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    // m_pressed is cleared before the signal, so a slot sees the press already settled.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void Label::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void Label::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

} // namespace dravik::qt
