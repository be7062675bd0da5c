#pragma once

#include "ProgressGauge.h"

#include <cstdint>

namespace dravik {

// The rules of the window's percentage gauge, which every window system's Gauge keeps and draws.
//
// The range always satisfies minValue() <= maxValue() and progress() always lies within it; setters that would
// break this are either ignored or pull the progress along (see each setter). Each setter tells whether
// percentDone() changed: the open command sets the progress tens of thousands of times in one run, and a gauge
// repaints only when the percentage, all that it shows, has changed.
class GaugeRange {
public:
    std::int32_t minValue() const { return m_minValue; }
    std::int32_t maxValue() const { return m_maxValue; }
    std::int32_t progress() const { return m_progress; }

    // (progress - minimum) * 100 / (maximum - minimum), rounded down; 0 when maximum equals minimum. Always 0..100.
    int percentDone() const;

    // Ignored when above the maximum; otherwise the minimum becomes minValue and a lower progress is raised to it.
    bool setMinValue(std::int32_t minValue);
    // Ignored (the gauge stays exactly as it was) when maxValue is 0 or below the minimum; otherwise the maximum
    // becomes maxValue and a higher progress is lowered to it.
    bool setMaxValue(std::int32_t maxValue);
    // Stored clamped to [minimum, maximum]: a progress above the maximum shows as full.
    bool setProgress(std::int32_t progress);

private:
    // Applies the change and tells whether the percentage differs from the one before it.
    template <typename Change>
    bool changed(Change&& change);

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 100;
    std::int32_t m_progress = 0;
};

// The gauge's look, the same in every window system: a single black border, a white background, a green bar
// from the left, and the percentage ("37%") centred, black on the background and white on the bar.
namespace gauge_look {
inline constexpr std::uint32_t kBorderRgb = 0x000000;
inline constexpr std::uint32_t kBackgroundRgb = 0xFFFFFF;
inline constexpr std::uint32_t kBarRgb = 0x008000;
inline constexpr std::uint32_t kTextOnBackgroundRgb = 0x000000;
inline constexpr std::uint32_t kTextOnBarRgb = 0xFFFFFF;
inline constexpr int kBorderWidth = 1;
// The bar's width for an inner width and a percentage.
inline constexpr int barWidth(int innerWidth, int percent) { return (innerWidth > 0 ? innerWidth : 0) * percent / 100; }
} // namespace gauge_look

} // namespace dravik
