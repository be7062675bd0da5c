/*
 * Paints the percentage gauge and keeps its values in a GaugeRange. Each setter hands the value to
 * the range and repaints only when the range reports a change. paintEvent splits the area inside
 * the border into the bar and the rest, fills them, then writes the percentage centred over both.
 */
#include "Gauge.h"

#include <QPainter>
#include <QString>

#include <algorithm>

namespace dravik::qt {

namespace {

using namespace gauge_look;
constexpr QRgb kBorderColor = kBorderRgb;
constexpr QRgb kBackgroundColor = kBackgroundRgb;
constexpr QRgb kBarColor = kBarRgb;
constexpr QRgb kTextOnBackgroundColor = kTextOnBackgroundRgb;
constexpr QRgb kTextOnBarColor = kTextOnBarRgb;

} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent)
{
    // paintEvent covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setMinValue(std::int32_t minValue)
{
    // update() runs only when the range's setter returns true, so setting an unchanged value
    // schedules no paint.
    if (m_range.setMinValue(minValue))
        update();
}

void Gauge::setMaxValue(std::int32_t maxValue)
{
    if (m_range.setMaxValue(maxValue))
        update();
}

void Gauge::setProgress(std::int32_t progress)
{
    if (m_range.setProgress(progress))
        update();
}

QSize Gauge::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Room for the border on both sides plus two pixels of padding on each side: a border of 1
    // gives 2 + 4 = 6.
    const int margin = 2 * kBorderWidth + 4;
    // Four times the width of "100%" makes the widest text a quarter of the bar; the height fits
    // one line.
    return {metrics.horizontalAdvance(QStringLiteral("100%")) * 4 + margin, metrics.height() + margin};
}

void Gauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);

    const QRect outer = rect();
    const QRect inner = outer.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
    const int percent = percentDone();
    const int barWidth = gauge_look::barWidth(inner.width(), percent);
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    // The rest starts where the bar ends, so together they cover inner exactly: an inner width of
    // 200 with a bar of 50 leaves a rest 150 wide.
    const QRect rest(inner.left() + barWidth, inner.top(), inner.width() - barWidth, inner.height());

    // The outer fill comes first, so only the ring that rest and bar leave uncovered keeps the
    // border colour.
    painter.fillRect(outer, QColor(kBorderColor));
    painter.fillRect(rest, QColor(kBackgroundColor));
    painter.fillRect(bar, QColor(kBarColor));

    // One text, drawn twice through complementary clips, so each part shows it in the other part's colour.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setFont(font());
    painter.setClipRect(rest);
    painter.setPen(QColor(kTextOnBackgroundColor));
    painter.drawText(inner, Qt::AlignCenter, text);
    // setClipRect replaces the earlier clip, so the second pass draws only over the bar.
    painter.setClipRect(bar);
    painter.setPen(QColor(kTextOnBarColor));
    painter.drawText(inner, Qt::AlignCenter, text);
}

} // namespace dravik::qt
