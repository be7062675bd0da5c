#pragma once

#include "MainWindowView.h"

#include <QFont>
#include <QRect>

class QPushButton;
class QWidget;

namespace dravik::qt {

// The forms' own font: "MS Sans Serif", 11 pixels high (8 points at 96 pixels per inch); where the machine lacks
// it, the nearest sans serif face stands in.
QFont formFont();

// A push button at its designed place, neither a default nor an auto-default button.
QPushButton* makePushButton(QWidget* parent, const char* caption, QRect geometry);

// Replaces the control's whole font style with the given set of FontStyle members; face, size and colour stay.
void setFontStyle(QWidget& control, unsigned styles);

} // namespace dravik::qt
