/*
 * Windows API support for the program's forms and controls. OwnedWindow ties each window to its
 * C++ object: createWindow passes the object as the create parameter, the shared procedure stores
 * it in GWLP_USERDATA at WM_NCCREATE and clears it at WM_NCDESTROY, and in between it forwards
 * every message to handleMessage. registerWindowClass must run before createWindow, because it
 * installs that procedure in the class. DrawnControl paints through an off-screen bitmap, and the
 * other helpers scale controls, fonts and frames with DpiScale and move text to and from the
 * clipboard. Failed creation throws std::system_error, while exceptions thrown during message
 * handling are caught and shown.
 */
#include "WindowSupport.h"

#include "ErrorDisplay.h"
#include "MainWindowView.h"
#include "MessageBoxes.h"
#include "UnicodeText.h"

#include <new>
#include <system_error>

namespace dravik::win32 {

void showEscapedException(std::exception_ptr error) noexcept
{
    // The catch-all also swallows anything that the error display throws, keeping the noexcept
    // promise; an exception leaving this function would end the program.
    try {
        ReleaseCapture();
        showSystemMessageBox(errorDisplayRequest(exceptionMessage(std::move(error))));
    } catch (...) {
    }
}

// A null name gives the executable's own module.
HINSTANCE moduleInstance() { return GetModuleHandleW(nullptr); }

HWND makeControl(HWND parent, const wchar_t* className, const ControlLayout& layout, const wchar_t* text, DWORD style,
                 DWORD exStyle, int id, const DpiScale& scale, HFONT font)
{
    const RECT bounds = scale.rect(layout.bounds);
    // A child window's id travels in the HMENU parameter.
    const HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, bounds.left,
                                         bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), moduleInstance(), nullptr);
    if (control == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

HWND makePushButton(HWND parent, const ControlLayout& layout, int id, const DpiScale& scale, HFONT font)
{
    // The temporary wide caption lives until the end of the full expression, so its c_str stays
    // valid for the whole makeControl call.
    return makeControl(parent, L"BUTTON", layout, captionOf(layout.caption).c_str(),
                       BS_PUSHBUTTON | (layout.takesFocus ? WS_TABSTOP : 0), 0, id, scale, font);
}

// The byte order is reversed: 0x336699 becomes RGB(0x33, 0x66, 0x99), which is stored as
// 0x00996633.
COLORREF colourOf(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

HCURSOR cursorOf(LayoutCursor cursor)
{
    return LoadCursorW(nullptr, cursor == LayoutCursor::PointingHand ? IDC_HAND : IDC_ARROW);
}

std::wstring captionOf(const char* caption) { return wideFromUtf8(caption); }

RECT frameBounds(const FormFrame& frame, const DpiScale& scale, DWORD style, DWORD exStyle)
{
    // At 144 dpi, a designed client width of 512 becomes 768 before the frame is added.
    RECT outer = {0, 0, scale(frame.clientWidth), scale(frame.clientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const POINT topLeft{scale(frame.topLeft.x), scale(frame.topLeft.y)};
    return {topLeft.x, topLeft.y, topLeft.x + outer.right - outer.left, topLeft.y + outer.bottom - outer.top};
}

namespace {
// The clipboard may be held by another program for a moment.
bool openClipboard(HWND owner)
{
    // Up to ten attempts, with a 10 ms pause after each failure, so a busy clipboard makes this
    // wait about 100 ms before it gives up.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(10);
    }
    return false;
}
} // namespace

bool putTextOnClipboard(HWND owner, std::u16string_view text)
{
    // Room for the terminator: 5 characters take 12 bytes. The clipboard takes only movable global
    // memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* target = static_cast<char16_t*>(GlobalLock(memory));
    text.copy(target, text.size());
    target[text.size()] = 0;
    GlobalUnlock(memory);
    // Ownership never passed to the clipboard here, so the block is freed here.
    if (!openClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    // Emptying the clipboard drops every earlier format and makes owner its owner.
    EmptyClipboard();
    // Once set, the memory is the clipboard's.
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set)
        GlobalFree(memory);
    CloseClipboard();
    return set;
}

std::optional<std::u16string> textOnClipboard(HWND owner)
{
    // Checking the format first avoids opening the clipboard when it holds no text. The result is
    // nullopt for no text, a busy clipboard or a failed lock, while an empty text gives an empty
    // string.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !openClipboard(owner))
        return std::nullopt;
    std::optional<std::u16string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            // Up to the terminating zero, never past the block.
            const std::size_t limit = GlobalSize(data) / sizeof(char16_t);
            std::size_t length = 0;
            while (length < limit && chars[length] != 0)
                ++length;
            text.emplace(chars, length);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

LRESULT CALLBACK OwnedWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<OwnedWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        owner->m_window = window;
    }
    auto* owner = reinterpret_cast<OwnedWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, after WM_NCDESTROY, or after the destructor
    // unlinked the object get default handling.
    if (owner == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    // When the handler throws, the message's result stays 0.
    try {
        result = owner->handleMessage(message, wParam, lParam);
    } catch (...) {
        showEscapedException(std::current_exception());
    }
    // Unlinking after the handler has seen WM_NCDESTROY keeps later messages away from the object,
    // and handle() then returns null.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        owner->m_window = nullptr;
    }
    return result;
}

OwnedWindow::~OwnedWindow()
{
    if (m_window != nullptr) {
        // The object's own part is gone already: the window's last messages go to DefWindowProc.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void OwnedWindow::createWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                               const RECT& bounds, HWND parent, int id)
{
    const HWND window = CreateWindowExW(exStyle, className, title, style, bounds.left, bounds.top,
                                        bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), moduleInstance(), this);
    // The handle is not stored here, since the procedure stored it at WM_NCCREATE, so handle() is
    // already set when CreateWindowExW returns.
    if (window == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
}

namespace {

// Draws into a window through an off-screen bitmap.
class BufferedPaint {
public:
    explicit BufferedPaint(HWND window) : m_window(window)
    {
        m_target = BeginPaint(window, &m_paint);
        GetClientRect(window, &m_client);
        m_memory = CreateCompatibleDC(m_target);
        // The bitmap covers the whole client area and is at least 1 x 1, so an empty client area
        // still gives a valid bitmap.
        m_bitmap = CreateCompatibleBitmap(m_target, m_client.right > 0 ? m_client.right : 1,
                                          m_client.bottom > 0 ? m_client.bottom : 1);
        m_oldBitmap = SelectObject(m_memory, m_bitmap);
    }
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;
    ~BufferedPaint()
    {
        // Only the invalid rectangle is copied, at the same coordinates, because the memory
        // bitmap's origin is the client origin.
        const RECT& area = m_paint.rcPaint;
        BitBlt(m_target, area.left, area.top, area.right - area.left, area.bottom - area.top, m_memory, area.left,
               area.top, SRCCOPY);
        // The old bitmap goes back into the memory DC before the new one is deleted, and EndPaint
        // comes last.
        SelectObject(m_memory, m_oldBitmap);
        DeleteObject(m_bitmap);
        DeleteDC(m_memory);
        EndPaint(m_window, &m_paint);
    }
    HDC dc() const { return m_memory; }
    const RECT& client() const { return m_client; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_target = nullptr;
    HDC m_memory = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    RECT m_client{};
};

} // namespace

LRESULT DrawnControl::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // The buffer is copied to the screen when painting leaves scope at the return.
        BufferedPaint painting(handle());
        draw(painting.dc(), painting.client());
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(handle(), &client);
        // The caller's device context comes in wParam and is drawn into directly, without a
        // buffer.
        draw(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // draw() covers every pixel
    default:
        return handleEvent(message, wParam, lParam);
    }
}

void registerWindowClass(const WindowClassSettings& settings)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // An existing class ends the call, so settings passed to later calls for the same name are
    // ignored.
    if (GetClassInfoExW(moduleInstance(), settings.name, &existing))
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = settings.style;
    windowClass.lpfnWndProc = OwnedWindow::procedure;
    windowClass.hInstance = moduleInstance();
    windowClass.hCursor = settings.cursor;
    windowClass.hbrBackground = settings.background;
    windowClass.hIcon = settings.icon;
    windowClass.hIconSm = settings.smallIcon;
    windowClass.lpszClassName = settings.name;
    if (RegisterClassExW(&windowClass) == 0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "RegisterClassExW");
}

DpiScale::DpiScale()
{
    const HDC screen = GetDC(nullptr);
    // Vertical pixels per inch of the screen; a missing DC or a nonpositive value falls back to
    // 96, which leaves design pixels unchanged.
    m_dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    if (m_dpi <= 0)
        m_dpi = 96;
}

namespace {
// Where the face is missing, the system's nearest of the same pitch and family stands in: a fixed-pitch face keeps
// the listing's columns aligned.
Font makeFont(const LayoutFont& layout, const DpiScale& scale, BYTE charset, unsigned styles)
{
    // The densities that bitmap faces are made for.
    const bool bitmapDensity = scale.dpi() == 96 || scale.dpi() == 120;
    // At 96 or 120 dpi the bitmap face is used. At 144 dpi the scalable family is used when the
    // layout names one, and otherwise the bitmap face.
    const std::wstring face =
        captionOf(layout.scalableFamily != nullptr && !bitmapDensity ? layout.scalableFamily : layout.family);
    const BYTE pitchAndFamily = layout.fixedPitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
    // A negative height asks for the character height without internal leading; a pixel height of
    // 13 at 120 dpi becomes MulDiv(13, 120, 96) = 16, passed as -16.
    const HFONT font =
        CreateFontW(-scale(layout.pixelHeight), 0, 0, 0, (styles & Bold) != 0 ? FW_BOLD : FW_NORMAL,
                    (styles & Italic) != 0, (styles & Underline) != 0, (styles & StrikeOut) != 0, charset,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, face.c_str());
    if (font == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateFontW");
    // The returned Font owns the handle and deletes it when the Font goes.
    return Font(font);
}
} // namespace

Font makeFormFont(const DpiScale& scale, unsigned styles)
{
    return makeFont(kFormFont, scale, DEFAULT_CHARSET, styles);
}

Font makeMemoFont(const DpiScale& scale) { return makeFont(kMemoFont, scale, ANSI_CHARSET, 0); }

} // namespace dravik::win32
