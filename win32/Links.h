#pragma once

#include "ControlEvent.h"
#include "WindowSupport.h"

#include <windows.h>

#include <functional>
#include <string>

namespace dravik::win32 {

// The two links of the main window, the label makerLink and the banner sponsorBanner: clickable controls that never
// take the focus. A click is a press and a release of the left button over it; entering and leaving are reported as the
// pointer moves in and out. The cursor of the form's description shows over it.
class ClickableControl : public DrawnControl {
public:
    // Told every click, entering and leaving.
    std::function<void(ControlEvent)> onEvent;

    bool hovered() const { return m_hovered; }

protected:
    void createControl(HWND parent, const RECT& bounds, LayoutCursor cursor);

private:
    LRESULT handleEvent(UINT message, WPARAM wParam, LPARAM lParam) override;

    void report(ControlEvent event);

    HCURSOR m_cursor = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
};

// makerLink: its caption in its colour on the window's background, one line, as wide as the caption when the
// description gives it no width; the font style is the whole set given last (FontStyle bits).
class LinkLabel final : public ClickableControl {
public:
    void create(HWND parent, const ControlLayout& layout, COLORREF textColour, const DpiScale& scale);
    void setFontStyle(unsigned styles);
    unsigned fontStyle() const { return m_styles; }
    const std::wstring& caption() const { return m_caption; }

private:
    void draw(HDC dc, const RECT& client) override;

    std::wstring m_caption;
    COLORREF m_textColour = 0;
    DpiScale m_scale{96};
    unsigned m_styles = 0;
    Font m_font;
};

// sponsorBanner: the sponsor's banner, a JPEG picture held as a resource of the program and decoded by Windows, drawn
// from the control's top left corner at its own size (scaled with the window at other densities).
class Banner final : public ClickableControl {
public:
    void create(HWND parent, const ControlLayout& layout, const wchar_t* resourceName, const DpiScale& scale);
    SIZE pictureSize() const { return m_size; }

private:
    void draw(HDC dc, const RECT& client) override;

    Bitmap m_picture;
    SIZE m_size{};
    DpiScale m_scale{96};
};

// Decodes the JPEG (or other picture that OLE reads) held as an RCDATA resource of the program into a bitmap of
// its own. Throws std::runtime_error when the resource is missing or cannot be decoded.
Bitmap loadPictureResource(const wchar_t* resourceName, SIZE& size);

} // namespace dravik::win32
