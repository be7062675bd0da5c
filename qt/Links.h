#pragma once

#include <QLabel>

namespace dravik::qt {

// A label or picture that reports clicks and the mouse pointer entering and leaving it. A click is a left
// button press and release, both on the control.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace dravik::qt
