#include "platform/TCGauge.h"

#include <QPainter>
#include <QString>

#include <algorithm>

namespace dravik::platform {

namespace {

constexpr QRgb kBorderColor = qRgb(0, 0, 0);
constexpr QRgb kBackgroundColor = qRgb(255, 255, 255);
constexpr QRgb kBarColor = qRgb(0, 128, 0); // clGreen
// The text is drawn in the colour of the other part: dark on the background, light on the bar.
constexpr QRgb kTextOnBackgroundColor = qRgb(0, 0, 0);
constexpr QRgb kTextOnBarColor = qRgb(255, 255, 255);

constexpr int kBorderWidth = 1;

} // namespace

TCGauge::TCGauge(QWidget* parent) : QWidget(parent)
{
    // paintEvent covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TCGauge::percentDone() const
{
    // The span of two 32-bit values needs 33 bits and times 100 about 40: 64-bit arithmetic cannot overflow.
    const std::int64_t span = std::int64_t{m_maxValue} - m_minValue;
    if (span == 0)
        return 0;
    const std::int64_t done = std::int64_t{m_progress} - m_minValue;
    return static_cast<int>(done * 100 / span);
}

void TCGauge::setMinValue(std::int32_t minValue)
{
    if (minValue > m_maxValue)
        return;
    const int percentBefore = percentDone();
    m_minValue = minValue;
    m_progress = std::max(m_progress, m_minValue);
    updateIfChanged(percentBefore);
}

void TCGauge::setMaxValue(std::int32_t maxValue)
{
    if (maxValue == 0 || maxValue < m_minValue)
        return;
    const int percentBefore = percentDone();
    m_maxValue = maxValue;
    m_progress = std::min(m_progress, m_maxValue);
    updateIfChanged(percentBefore);
}

void TCGauge::setProgress(std::int32_t progress)
{
    const int percentBefore = percentDone();
    m_progress = std::clamp(progress, m_minValue, m_maxValue);
    updateIfChanged(percentBefore);
}

void TCGauge::updateIfChanged(int percentBefore)
{
    if (percentDone() != percentBefore)
        update();
}

QSize TCGauge::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int margin = 2 * kBorderWidth + 4;
    return {metrics.horizontalAdvance(QStringLiteral("100%")) * 4 + margin, metrics.height() + margin};
}

void TCGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);

    const QRect outer = rect();
    const QRect inner = outer.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
    const int percent = percentDone();
    const int barWidth = std::max(inner.width(), 0) * percent / 100;
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    const QRect rest(inner.left() + barWidth, inner.top(), inner.width() - barWidth, inner.height());

    painter.fillRect(outer, QColor(kBorderColor));
    painter.fillRect(rest, QColor(kBackgroundColor));
    painter.fillRect(bar, QColor(kBarColor));

    // One text, drawn twice through complementary clips, so each part shows it in the other part's colour.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setFont(font());
    painter.setClipRect(rest);
    painter.setPen(QColor(kTextOnBackgroundColor));
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(QColor(kTextOnBarColor));
    painter.drawText(inner, Qt::AlignCenter, text);
}

} // namespace dravik::platform
