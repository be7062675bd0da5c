#include "Links.h"

#include <ole2.h>
#include <olectl.h>
#include <windowsx.h>

#include <cstring>
#include <stdexcept>

namespace dravik::win32 {

namespace {
constexpr const wchar_t* kClassName = L"DravikClickable";
} // namespace

void ClickableControl::createControl(HWND parent, const RECT& bounds, LayoutCursor cursor)
{
    m_cursor = cursorOf(cursor);
    registerWindowClass({kClassName, 0, LoadCursorW(nullptr, IDC_ARROW)});
    createWindow(0, kClassName, L"", WS_CHILD | WS_VISIBLE, bounds, parent);
}

void ClickableControl::report(ControlEvent event)
{
    if (onEvent)
        onEvent(event);
}

LRESULT ClickableControl::handleEvent(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && m_cursor != nullptr) {
            SetCursor(m_cursor);
            return TRUE;
        }
        return defaultHandling(message, wParam, lParam);
    case WM_MOUSEMOVE:
        if (!m_hovered) {
            m_hovered = true;
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle(), 0};
            TrackMouseEvent(&track);
            report(ControlEvent::MouseEnter);
        }
        return 0;
    case WM_MOUSELEAVE:
        m_hovered = false;
        report(ControlEvent::MouseLeave);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_pressed = true;
        SetCapture(handle());
        return 0;
    case WM_LBUTTONUP: {
        const bool pressed = m_pressed;
        m_pressed = false;
        if (GetCapture() == handle())
            ReleaseCapture();
        RECT client{};
        GetClientRect(handle(), &client);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (pressed && PtInRect(&client, at))
            report(ControlEvent::Click);
        return 0;
    }
    case WM_CAPTURECHANGED:
        m_pressed = false;
        return 0;
    default:
        return defaultHandling(message, wParam, lParam);
    }
}

void LinkLabel::create(HWND parent, const ControlLayout& layout, COLORREF textColour, const DpiScale& scale)
{
    m_caption = captionOf(layout.caption);
    m_textColour = textColour;
    m_scale = scale;
    m_font = makeFormFont(scale, 0);
    RECT bounds = scale.rect(layout.bounds);
    if (layout.bounds.width == 0) {
        // The label fits itself to its caption in its plain font.
        const HDC screen = GetDC(nullptr);
        const HGDIOBJ old = SelectObject(screen, m_font.get());
        SIZE size{};
        GetTextExtentPoint32W(screen, m_caption.c_str(), static_cast<int>(m_caption.size()), &size);
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
        bounds.right = bounds.left + size.cx;
    }
    createControl(parent, bounds, layout.cursor);
}

void LinkLabel::setFontStyle(unsigned styles)
{
    if (styles == m_styles)
        return;
    Font font = makeFormFont(m_scale, styles);
    m_font = std::move(font);
    m_styles = styles;
    if (handle() != nullptr)
        InvalidateRect(handle(), nullptr, FALSE);
}

void LinkLabel::draw(HDC dc, const RECT& client)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ old = SelectObject(dc, m_font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_textColour);
    RECT area = client;
    DrawTextW(dc, m_caption.c_str(), static_cast<int>(m_caption.size()), &area,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    SelectObject(dc, old);
}

Bitmap loadPictureResource(const wchar_t* resourceName, SIZE& size)
{
    const HINSTANCE module = moduleInstance();
    const HRSRC resource = FindResourceW(module, resourceName, reinterpret_cast<LPCWSTR>(RT_RCDATA));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD length = resource != nullptr ? SizeofResource(module, resource) : 0;
    if (bytes == nullptr || length == 0)
        throw std::runtime_error("the banner picture is missing from the program");

    // OLE reads the picture from a stream over a movable copy of the bytes; the stream frees the copy.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, length);
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(GlobalLock(copy), bytes, length);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        throw std::bad_alloc();
    }
    IPicture* picture = nullptr;
    const HRESULT decoded =
        OleLoadPicture(stream, static_cast<LONG>(length), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(decoded) || picture == nullptr)
        throw std::runtime_error("the banner picture cannot be decoded");

    OLE_HANDLE handle = 0;
    picture->get_Handle(&handle);
    BITMAP info{};
    const auto source = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    Bitmap own(source != nullptr && GetObjectW(source, sizeof info, &info) != 0
                   ? static_cast<HBITMAP>(CopyImage(source, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                   : nullptr);
    picture->Release();
    if (own.get() == nullptr)
        throw std::runtime_error("the banner picture cannot be decoded");
    size = {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
    return own;
}

void Banner::create(HWND parent, const ControlLayout& layout, const wchar_t* resourceName, const DpiScale& scale)
{
    m_scale = scale;
    m_picture = loadPictureResource(resourceName, m_size);
    createControl(parent, scale.rect(layout.bounds), layout.cursor);
}

void Banner::draw(HDC dc, const RECT& client)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, m_picture.get());
    if (m_scale.dpi() == 96) {
        BitBlt(dc, 0, 0, m_size.cx, m_size.cy, source, 0, 0, SRCCOPY);
    } else {
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, m_scale(m_size.cx), m_scale(m_size.cy), source, 0, 0, m_size.cx, m_size.cy, SRCCOPY);
    }
    SelectObject(source, old);
    DeleteDC(source);
}

} // namespace dravik::win32
