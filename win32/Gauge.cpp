#include "Gauge.h"

namespace dravik::win32 {

void Gauge::create(HWND parent, const RECT& bounds, HFONT font, int borderWidth)
{
    registerWindowClass({kClassName, 0, LoadCursorW(nullptr, IDC_ARROW)});
    m_font = font;
    m_borderWidth = borderWidth;
    createWindow(0, kClassName, L"", WS_CHILD | WS_VISIBLE, bounds, parent);
}

void Gauge::repaintIf(bool percentChanged)
{
    if (percentChanged && handle() != nullptr)
        InvalidateRect(handle(), nullptr, FALSE);
}

void Gauge::setMinValue(std::int32_t minValue) { repaintIf(m_range.setMinValue(minValue)); }
void Gauge::setMaxValue(std::int32_t maxValue) { repaintIf(m_range.setMaxValue(maxValue)); }
void Gauge::setProgress(std::int32_t progress) { repaintIf(m_range.setProgress(progress)); }

Gauge::Look Gauge::look() const
{
    Look look;
    RECT client{};
    GetClientRect(handle(), &client);
    look.inner = {client.left + m_borderWidth, client.top + m_borderWidth, client.right - m_borderWidth,
                  client.bottom - m_borderWidth};
    const int percent = m_range.percentDone();
    look.barWidth = gauge_look::barWidth(look.inner.right - look.inner.left, percent);
    look.text = std::to_wstring(percent) + L"%";
    return look;
}

void Gauge::draw(HDC dc, const RECT& client)
{
    const Look now = look();
    Brush border(CreateSolidBrush(colourOf(gauge_look::kBorderRgb)));
    Brush background(CreateSolidBrush(colourOf(gauge_look::kBackgroundRgb)));
    Brush bar(CreateSolidBrush(colourOf(gauge_look::kBarRgb)));
    FillRect(dc, &client, border.get());
    const RECT barArea{now.inner.left, now.inner.top, now.inner.left + now.barWidth, now.inner.bottom};
    const RECT restArea{barArea.right, now.inner.top, now.inner.right, now.inner.bottom};
    FillRect(dc, &barArea, bar.get());
    FillRect(dc, &restArea, background.get());

    // The percentage crosses the bar's edge: drawn once clipped to each side, in that side's text colour.
    const HGDIOBJ oldFont = SelectObject(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    RECT textArea = now.inner;
    const struct {
        const RECT& clip;
        std::uint32_t rgb;
    } sides[] = {{restArea, gauge_look::kTextOnBackgroundRgb}, {barArea, gauge_look::kTextOnBarRgb}};
    for (const auto& side : sides) {
        if (side.clip.right <= side.clip.left)
            continue;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, side.clip.left, side.clip.top, side.clip.right, side.clip.bottom);
        SetTextColor(dc, colourOf(side.rgb));
        DrawTextW(dc, now.text.c_str(), static_cast<int>(now.text.size()), &textArea,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        RestoreDC(dc, saved);
    }
    SelectObject(dc, oldFont);
}

} // namespace dravik::win32
