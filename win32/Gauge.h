#pragma once

#include "GaugeRange.h"
#include "ProgressGauge.h"
#include "WindowSupport.h"

#include <windows.h>

#include <string>

namespace dravik::win32 {

// scanGauge, the Gauge: a window drawn by the program from its GaugeRange, in the look of gauge_look. It
// repaints only when the percentage it shows changes, so the open command may set the progress as often as it
// likes.
class Gauge final : public DrawnControl, public ProgressGauge {
public:
    static constexpr const wchar_t* kClassName = L"DravikGauge";

    void create(HWND parent, const RECT& bounds, HFONT font, int borderWidth);

    // The range and the progress, by the gauge's rules.
    const GaugeRange& range() const { return m_range; }
    void setMinValue(std::int32_t minValue);
    void setMaxValue(std::int32_t maxValue) override;
    void setProgress(std::int32_t progress) override;

    // What a paint shows now: the text, the bar's width in pixels and the inner rectangle it lies in.
    struct Look {
        std::wstring text;
        RECT inner{};
        int barWidth = 0;
    };
    Look look() const;

private:
    void repaintIf(bool percentChanged);
    void draw(HDC dc, const RECT& client) override;

    HFONT m_font = nullptr;
    int m_borderWidth = 1;
    GaugeRange m_range;
};

} // namespace dravik::win32
