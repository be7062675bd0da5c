#include "WindowSupport.h"

#include "Links.h"

#include <QPushButton>

namespace dravik::qt {

QFont fontOf(const LayoutFont& layout)
{
    QFont font;
    QStringList families{QString::fromUtf8(layout.family)};
    if (layout.fallbackFamily != nullptr)
        families.append(QString::fromUtf8(layout.fallbackFamily));
    font.setFamilies(families);
    font.setPixelSize(layout.pixelHeight);
    font.setStyleHint(layout.fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

QFont formFont() { return fontOf(kFormFont); }

QColor colourOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

void placeForm(QWidget& form, const FormFrame& frame)
{
    form.setWindowTitle(QString::fromUtf8(frame.caption));
    form.setFont(formFont());
    form.setFixedSize(frame.clientWidth, frame.clientHeight);
    form.move(frame.topLeft.x, frame.topLeft.y);
}

void place(QWidget& control, const ControlLayout& layout)
{
    const LayoutRect& bounds = layout.bounds;
    if (bounds.width == 0) {
        control.move(bounds.left, bounds.top);
        control.adjustSize();
        control.resize(control.width(), bounds.height);
    } else {
        control.setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    }
    if (layout.cursor == LayoutCursor::PointingHand)
        control.setCursor(Qt::PointingHandCursor);
    if (!layout.takesFocus)
        control.setFocusPolicy(Qt::NoFocus);
}

QPushButton* makePushButton(QWidget* parent, const ControlLayout& layout)
{
    auto* button = new QPushButton(QString::fromUtf8(layout.caption), parent);
    place(*button, layout);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void reportEvents(QWidget& control, const std::function<void(ControlEvent)>& report)
{
    if (auto* button = qobject_cast<QPushButton*>(&control)) {
        QObject::connect(button, &QPushButton::clicked, button, [report] { report(ControlEvent::Click); });
    } else if (auto* label = qobject_cast<ClickableLabel*>(&control)) {
        QObject::connect(label, &ClickableLabel::clicked, label, [report] { report(ControlEvent::Click); });
        QObject::connect(label, &ClickableLabel::mouseEntered, label, [report] { report(ControlEvent::MouseEnter); });
        QObject::connect(label, &ClickableLabel::mouseLeft, label, [report] { report(ControlEvent::MouseLeave); });
    }
}

void setFontStyle(QWidget& control, unsigned styles)
{
    QFont font = control.font();
    font.setBold((styles & Bold) != 0);
    font.setItalic((styles & Italic) != 0);
    font.setUnderline((styles & Underline) != 0);
    font.setStrikeOut((styles & StrikeOut) != 0);
    control.setFont(font);
}

} // namespace dravik::qt
