#pragma once

#include "ControlEvent.h"
#include "FormLayout.h"
#include "MainWindowView.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <functional>

class QPushButton;

namespace dravik::qt {

// The forms' own font (kFormFont).
QFont formFont();

// A font of the forms' description, at its pixel height.
QFont fontOf(const LayoutFont& font);
QColor colourOf(std::uint32_t rgb);

// The frame of the forms that stand for themselves: a caption with the system menu, the minimise and the close
// button, and a size the user cannot change.
inline constexpr Qt::WindowFlags kFormWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// Gives the form its caption, the forms' font, its fixed client size and its place, from its frame's description.
void placeForm(QWidget& form, const FormFrame& frame);

// Puts the control where the form's description has it, with its cursor and focus rule. A width of 0 makes the
// control as wide as its contents.
void place(QWidget& control, const ControlLayout& layout);

// A push button of the form's description, neither a default nor an auto-default button.
QPushButton* makePushButton(QWidget* parent, const ControlLayout& layout);

// Tells report every event the control has: the click of a push button; the click, entering and leaving of a
// ClickableLabel.
void reportEvents(QWidget& control, const std::function<void(ControlEvent)>& report);

// Puts the controls of a form's tab order (controlOf gives each one's widget) into the focus chain in that order.
template <typename TabOrder, typename ControlOf>
void setTabOrder(const TabOrder& order, ControlOf controlOf)
{
    QWidget* previous = nullptr;
    for (const auto control : order) {
        QWidget* widget = controlOf(control);
        if (previous != nullptr)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// Replaces the control's whole font style with the given set of FontStyle members; face, size and colour stay.
void setFontStyle(QWidget& control, unsigned styles);

} // namespace dravik::qt
