#pragma once

#include "FormLayout.h"
#include "MainWindowView.h"

#include <QColor>
#include <QFont>
#include <QRect>

class QPushButton;
class QWidget;

namespace dravik::qt {

// The forms' own font (kFormFont).
QFont formFont();

// A font of the forms' description, at its pixel height.
QFont fontOf(const LayoutFont& font);
QColor colourOf(std::uint32_t rgb);

// Puts the control where the form's description has it, with its cursor and focus rule. A width of 0 makes the
// control as wide as its contents.
void place(QWidget& control, const ControlLayout& layout);

// A push button of the form's description, neither a default nor an auto-default button.
QPushButton* makePushButton(QWidget* parent, const ControlLayout& layout);

// Replaces the control's whole font style with the given set of FontStyle members; face, size and colour stay.
void setFontStyle(QWidget& control, unsigned styles);

} // namespace dravik::qt
