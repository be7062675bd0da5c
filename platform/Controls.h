#pragma once

#include <QFont>
#include <QRect>

class QPushButton;
class QWidget;

namespace dravik::platform {

// The forms' own font: "MS Sans Serif", 11 pixels high (8 points at 96 pixels per inch); where the machine lacks
// it, the nearest sans serif face stands in.
QFont formFont();

// A push button at its designed place, neither a default nor an auto-default button.
QPushButton* makePushButton(QWidget* parent, const char* caption, QRect geometry);

// The four members of a font style, as a set.
enum FontStyle : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

// Replaces the control's whole font style with the given set; face, size and colour stay.
void setFontStyle(QWidget& control, unsigned styles);

} // namespace dravik::platform
