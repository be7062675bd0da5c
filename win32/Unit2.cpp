/*
 * A hidden top-level form with two push buttons over an empty picture control; it passes its
 * clicks and its create event to a Form2Commands object, and answers that object's questions about
 * screen size, frame size and position through the Form2View methods. The constructor registers
 * the class, sizes the outer frame from the designed client area, creates the window and then its
 * children, and raises FormCreate last, so the commands find a finished window. Closing only hides
 * the form, and the destructor clears the global Form2 when it points here.
 */
#include "Unit2.h"

#include <system_error>

namespace dravik {

TForm2* Form2 = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm2";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// kButton2Id is 202; WM_COMMAND matches its low word against these two values.
enum ControlId : int { kButton1Id = 201, kButton2Id };

} // namespace

// Members start in declaration order, so m_scale is ready before the font that is sized from it,
// and the commands get this object as their view.
TForm2::TForm2(const win32::DpiScale& scale) : m_scale(scale), m_font(win32::makeFormFont(scale)), m_commands(*this)
{
    win32::registerWindowClass(
        {kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});

    // As designed: the outer frame at 317, 286 around a client area of 512 x 139, not visible.
    RECT frame = {0, 0, m_scale(512), m_scale(139)};
    // This grows the client rectangle by the caption and borders, which makes left and top
    // negative; the outer width is therefore right minus left, for example 640 client pixels at
    // 120 dpi plus both borders.
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const RECT bounds{m_scale(317), m_scale(286), m_scale(317) + frame.right - frame.left,
                      m_scale(286) + frame.bottom - frame.top};
    createWindow(kExStyle, kClassName, L"Form2", kStyle, bounds, nullptr);

    Button1 = win32::makePushButton(handle(), L"Button1", kButton1Id, m_scale.rect(384, 48, 121, 41), m_font.get());
    Button2 = win32::makePushButton(handle(), L"hide", kButton2Id, m_scale.rect(8, 96, 497, 41), m_font.get());
    // Behind the buttons: Button1 stands inside the picture's area.
    const RECT picture = m_scale.rect(8, 8, 497, 81);
    Image1 = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, picture.left, picture.top,
                             picture.right - picture.left, picture.bottom - picture.top, handle(), nullptr,
                             win32::moduleInstance(), nullptr);
    // Moves the picture below its siblings so that Button1, whose rectangle lies inside it, stays
    // drawn above it.
    SetWindowPos(Image1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The create event fires once the form and its controls are built.
    FormCreate(handle());
}

TForm2::~TForm2()
{
    // Another instance's pointer is left as it is.
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::Button1Click(HWND) { m_commands.Button1Click(); }
void TForm2::Button2Click(HWND) { m_commands.Button2Click(); }
void TForm2::FormCreate(HWND) { m_commands.FormCreate(); }

// The primary screen's full size in pixels, taskbar included.
ScreenSize TForm2::screenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

ScreenSize TForm2::outerSize()
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The top is kept from the current frame; only the left edge moves, in screen coordinates.
void TForm2::setLeft(int left)
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    SetWindowPos(handle(), nullptr, left, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm2::setTop(int top)
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    SetWindowPos(handle(), nullptr, frame.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm2::hideForm2()
{
    // This hides the form that the global Form2 names, which need not be this one, and does
    // nothing when Form2 is null or has no window yet.
    if (Form2 != nullptr && Form2->handle() != nullptr)
        ShowWindow(Form2->handle(), SW_HIDE);
}

LRESULT TForm2::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only click notifications act; every other command, and every click from an unknown id,
        // still returns 0.
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kButton1Id)
                Button1Click(reinterpret_cast<HWND>(lParam));
            else if (LOWORD(wParam) == kButton2Id)
                Button2Click(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    // Returning 0 without DefWindowProc keeps the window from being destroyed, so the object and
    // its handle stay usable.
    case WM_CLOSE:
        // Closing the form hides it, as closing any form but the main one does.
        ShowWindow(handle(), SW_HIDE);
        return 0;
    default:
        return defaultHandling(message, wParam, lParam);
    }
}

} // namespace dravik
