/*
 * Gives ClickableLabel its signals. A left press arms m_pressed, and a left release still inside
 * the label emits clicked. Enter and leave signals follow QLabel's own handling.
 */
#include "Links.h"

#include <QMouseEvent>

namespace dravik::qt {

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the label, or a press with another button, gives no click; either way the
    // press is forgotten.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void ClickableLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void ClickableLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

} // namespace dravik::qt
