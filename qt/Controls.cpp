/*
 * Builds pieces the forms share: their font, push buttons at a given geometry, and a control's
 * font style set from a bit set. setFontStyle starts from the control's own font, so face and size
 * survive the style change.
 */
#include "Controls.h"

#include <QPushButton>

namespace dravik::qt {

QFont formFont()
{
    QFont font;
    // Liberation Sans keeps Arial's metrics, close to the original face's: captions fit their buttons.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    // A pixel size, not a point size, so the text keeps the same height in pixels whatever the
    // screen's resolution.
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QPushButton* makePushButton(QWidget* parent, const char* caption, QRect geometry)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(geometry);
    // Both off, so Return in the form never presses this button, even while it has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void setFontStyle(QWidget& control, unsigned styles)
{
    // Each of the four flags is set from styles, so a flag left out is switched off: styles = Bold
    // also clears an underline set before.
    QFont font = control.font();
    font.setBold((styles & Bold) != 0);
    font.setItalic((styles & Italic) != 0);
    font.setUnderline((styles & Underline) != 0);
    font.setStrikeOut((styles & StrikeOut) != 0);
    control.setFont(font);
}

} // namespace dravik::qt
