/*
 * Keeps the gauge's range and progress consistent and reports whether a change moves the shown
 * percentage: every setter makes its change inside changed, which compares percentDone before and
 * after it.
 */
#include "GaugeRange.h"

#include <algorithm>

namespace dravik {

int GaugeRange::percentDone() const
{
    // The span of two 32-bit values needs 33 bits and times 100 about 40: 64-bit arithmetic cannot overflow.
    const std::int64_t span = std::int64_t{m_maxValue} - m_minValue;
    if (span == 0)
        return 0;
    const std::int64_t done = std::int64_t{m_progress} - m_minValue;
    // Example: range 0..200 with progress 75 gives 7500 / 200 = 37.
    return static_cast<int>(done * 100 / span);
}

template <typename Change>
bool GaugeRange::changed(Change&& change)
{
    const int percentBefore = percentDone();
    change();
    // Example: progress 75 to 76 of 0..200 gives 37 both times, so this returns false and the
    // gauge does not repaint.
    return percentDone() != percentBefore;
}

bool GaugeRange::setMinValue(std::int32_t minValue)
{
    if (minValue > m_maxValue)
        return false;
    return changed([&] {
        m_minValue = minValue;
        m_progress = std::max(m_progress, m_minValue);
    });
}

bool GaugeRange::setMaxValue(std::int32_t maxValue)
{
    if (maxValue == 0 || maxValue < m_minValue)
        return false;
    return changed([&] {
        m_maxValue = maxValue;
        m_progress = std::min(m_progress, m_maxValue);
    });
}

bool GaugeRange::setProgress(std::int32_t progress)
{
    return changed([&] { m_progress = std::clamp(progress, m_minValue, m_maxValue); });
}

} // namespace dravik
