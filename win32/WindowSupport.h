#pragma once

#include "FormLayout.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::win32 {

// Shows an exception that left a window's message handler in the general error display, after cancelling a
// mouse capture in progress; never throws.
void showEscapedException(std::exception_ptr error) noexcept;

// A window that belongs to one object of the program. The object answers the window's messages from
// WM_NCCREATE to WM_NCDESTROY and knows its handle in between; when the object goes first, it destroys the window
// without being asked about it any more. Nothing thrown while answering a message crosses the system's frames: it
// ends that message's handling and goes to the general error display, and the message loop carries on.
class OwnedWindow {
public:
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    HWND handle() const { return m_window; }

    // The window procedure of every class registered by registerWindowClass.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    OwnedWindow() = default;
    virtual ~OwnedWindow();

    // Creates the window, owned by this object; throws std::system_error.
    void createWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& bounds,
                      HWND parent, int id = 0);
    virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    LRESULT defaultHandling(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcW(m_window, message, wParam, lParam);
    }

private:
    HWND m_window = nullptr;
};

// A control that the program draws whole: each paint is drawn off-screen first, so it never flickers, and
// WM_PRINTCLIENT draws the same into the caller's device context.
class DrawnControl : public OwnedWindow {
protected:
    virtual void draw(HDC dc, const RECT& client) = 0;
    // Every message but the painting ones.
    virtual LRESULT handleEvent(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return defaultHandling(message, wParam, lParam);
    }

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) final;
};

struct WindowClassSettings {
    const wchar_t* name = nullptr;
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
};

// Registers a window class of this module for OwnedWindow objects, once; later calls do nothing. Throws
// std::system_error on failure.
void registerWindowClass(const WindowClassSettings& settings);

// Puts the text on the clipboard as Unicode text (CF_UNICODETEXT), the clipboard owned by owner. False when the
// clipboard stays busy with another program. Throws std::bad_alloc when memory runs out.
bool putTextOnClipboard(HWND owner, std::u16string_view text);
// The clipboard's Unicode text, or nothing when it holds none.
std::optional<std::u16string> textOnClipboard(HWND owner);

// The module that holds the program's resources and window classes.
HINSTANCE moduleInstance();

// Screen coordinates at the density the window was designed for (96 pixels per inch) and at the screen's.
class DpiScale {
public:
    DpiScale();
    explicit DpiScale(int dpi) : m_dpi(dpi) {}
    int dpi() const { return m_dpi; }
    int operator()(int designPixels) const { return MulDiv(designPixels, m_dpi, 96); }
    RECT rect(int left, int top, int width, int height) const
    {
        return {(*this)(left), (*this)(top), (*this)(left) + (*this)(width), (*this)(top) + (*this)(height)};
    }
    RECT rect(const LayoutRect& bounds) const { return rect(bounds.left, bounds.top, bounds.width, bounds.height); }

private:
    int m_dpi;
};

// A GDI object deleted with its owner.
template <typename Handle>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(Handle handle) : m_handle(handle) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    GdiObject& operator=(GdiObject&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = other.m_handle;
            other.m_handle = nullptr;
        }
        return *this;
    }
    ~GdiObject() { reset(); }
    void reset(Handle handle = nullptr)
    {
        if (m_handle != nullptr)
            DeleteObject(m_handle);
        m_handle = handle;
    }
    Handle get() const { return m_handle; }

private:
    Handle m_handle = nullptr;
};

using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Bitmap = GdiObject<HBITMAP>;

// ---- the forms' description (FormLayout.h) on the Windows API

// The forms' font (kFormFont) at a scale, default character set, with the given style bits (FontStyle); at a
// density its bitmap face was not made for, its scalable twin.
Font makeFormFont(const DpiScale& scale, unsigned styles = 0);
// The memo's font (kMemoFont) at a scale, ANSI character set: the memo shows Windows-1252 text.
Font makeMemoFont(const DpiScale& scale);

COLORREF colourOf(std::uint32_t rgb);
HCURSOR cursorOf(LayoutCursor cursor);
// A caption of the description (UTF-8) as the Windows API takes it.
std::wstring captionOf(const char* caption);

// The frame of the program's forms: a caption with the system menu and the minimise box, a size the user cannot
// change; Tab and Enter move and press as in a dialog (the message loop's dialog manager).
inline constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
inline constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// The identifiers of a form's controls: from first on, in the order of its layout's Control.
template <typename Control>
class ControlIds {
public:
    constexpr ControlIds(int first, int count) : m_first(first), m_count(count) {}
    constexpr int of(Control control) const { return m_first + static_cast<int>(control); }
    // The control with the identifier, if it is one of them.
    std::optional<Control> control(int id) const
    {
        if (id < m_first || id >= m_first + m_count)
            return std::nullopt;
        return static_cast<Control>(id - m_first);
    }

private:
    int m_first;
    int m_count;
};

// The outer frame of a form, in screen coordinates: at its designed place, around a client area of its designed
// size, both scaled, with the frame that the style gives.
RECT frameBounds(const FormFrame& frame, const DpiScale& scale, DWORD style, DWORD exStyle);

// A visible child window of a system class (BUTTON, EDIT, a list view...) with the style given besides
// WS_CHILD | WS_VISIBLE, its text, its place from the description, and the font; throws std::system_error.
HWND makeControl(HWND parent, const wchar_t* className, const ControlLayout& layout, const wchar_t* text, DWORD style,
                 DWORD exStyle, int id, const DpiScale& scale, HFONT font);

// A push button of the system (BUTTON, BS_PUSHBUTTON) with its caption and place from the description, a focus
// stop when the description says so, and the font; throws std::system_error.
HWND makePushButton(HWND parent, const ControlLayout& layout, int id, const DpiScale& scale, HFONT font);

// Puts the controls of a form's tab order (controlOf gives each one's window) into the order of the focus: each
// after the one before it, the first where it stands. The focus moves in the order of the controls among their
// siblings.
template <typename TabOrder, typename ControlOf>
void setFocusOrder(const TabOrder& order, ControlOf controlOf)
{
    HWND previous = nullptr;
    for (const auto control : order) {
        const HWND window = controlOf(control);
        if (previous != nullptr)
            SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = window;
    }
}

} // namespace dravik::win32
