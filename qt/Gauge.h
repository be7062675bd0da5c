#pragma once

#include "GaugeRange.h"
#include "ProgressGauge.h"

#include <QWidget>

#include <cstdint>

namespace dravik::qt {

// The window's percentage gauge, drawn with the look and kept by the rules of GaugeRange: a horizontal bar that
// fills from the left in green on a white background inside a single black border, with the percentage done
// written in its centre in the colours inverted where the text crosses the bar. It repaints only when the
// percentage changes.
class Gauge : public QWidget, public ProgressGauge {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int progress READ progress WRITE setProgress)
    Q_PROPERTY(int percentDone READ percentDone)

public:
    explicit Gauge(QWidget* parent = nullptr);

    std::int32_t minValue() const { return m_range.minValue(); }
    std::int32_t maxValue() const { return m_range.maxValue(); }
    std::int32_t progress() const { return m_range.progress(); }
    int percentDone() const { return m_range.percentDone(); }

    void setMinValue(std::int32_t minValue);
    void setMaxValue(std::int32_t maxValue) override;
    void setProgress(std::int32_t progress) override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GaugeRange m_range;
};

} // namespace dravik::qt
