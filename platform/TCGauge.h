#pragma once

#include <QWidget>

#include <cstdint>

namespace dravik::platform {

// The window's percentage gauge: a horizontal bar that fills from the left in green on a white background inside
// a single black border, with the percentage done written in its centre in the colours inverted where the text
// crosses the bar.
//
// The range always satisfies minValue() <= maxValue() and progress() always lies within it; setters that would
// break this are either ignored or pull the progress along (see each setter). The open command sets the progress
// tens of thousands of times in one run, so a setter only schedules a repaint when percentDone() changes; the
// bar's width follows the percentage, not the raw progress, so the percentage is all that a repaint can show.
class TCGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int progress READ progress WRITE setProgress)
    Q_PROPERTY(int percentDone READ percentDone)

public:
    explicit TCGauge(QWidget* parent = nullptr);

    std::int32_t minValue() const { return m_minValue; }
    std::int32_t maxValue() const { return m_maxValue; }
    std::int32_t progress() const { return m_progress; }

    // (progress - minimum) * 100 / (maximum - minimum), rounded down; 0 when maximum equals minimum. Always 0..100.
    int percentDone() const;

    // Ignored when above the maximum; otherwise the minimum becomes minValue and a lower progress is raised to it.
    void setMinValue(std::int32_t minValue);
    // Ignored (the gauge stays exactly as it was) when maxValue is 0 or below the minimum; otherwise the maximum
    // becomes maxValue and a higher progress is lowered to it.
    void setMaxValue(std::int32_t maxValue);
    // Stored clamped to [minimum, maximum]: a progress above the maximum shows as full.
    void setProgress(std::int32_t progress);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Schedules a repaint when the percentage differs from the one shown before the change.
    void updateIfChanged(int percentBefore);

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 100;
    std::int32_t m_progress = 0;
};

} // namespace dravik::platform
