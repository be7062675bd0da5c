#include "ConnectionCheckForm.h"

#include <system_error>

namespace dravik {

ConnectionCheckForm* g_connectionCheckForm = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm2";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

enum ControlId : int { kCheckButtonId = 201, kHideButtonId };

} // namespace

ConnectionCheckForm::ConnectionCheckForm(const win32::DpiScale& scale)
    : m_scale(scale), m_font(win32::makeFormFont(scale)), m_commands(*this)
{
    win32::registerWindowClass(
        {kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});

    // As designed: the outer frame at 317, 286 around a client area of 512 x 139, not visible.
    RECT frame = {0, 0, m_scale(512), m_scale(139)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const RECT bounds{m_scale(317), m_scale(286), m_scale(317) + frame.right - frame.left,
                      m_scale(286) + frame.bottom - frame.top};
    createWindow(kExStyle, kClassName, L"Form2", kStyle, bounds, nullptr);

    checkButton =
        win32::makePushButton(handle(), L"Button1", kCheckButtonId, m_scale.rect(384, 48, 121, 41), m_font.get());
    hideButton = win32::makePushButton(handle(), L"hide", kHideButtonId, m_scale.rect(8, 96, 497, 41), m_font.get());
    // Behind the buttons: checkButton stands inside the picture's area.
    const RECT pictureBounds = m_scale.rect(8, 8, 497, 81);
    picture =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, pictureBounds.left, pictureBounds.top,
                        pictureBounds.right - pictureBounds.left, pictureBounds.bottom - pictureBounds.top, handle(),
                        nullptr, win32::moduleInstance(), nullptr);
    SetWindowPos(picture, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The create event fires once the form and its controls are built.
    centreOnScreen(handle());
}

ConnectionCheckForm::~ConnectionCheckForm()
{
    if (g_connectionCheckForm == this)
        g_connectionCheckForm = nullptr;
}

void ConnectionCheckForm::checkConnection(HWND) { m_commands.checkConnection(); }
void ConnectionCheckForm::hideForm(HWND) { m_commands.hideForm(); }
void ConnectionCheckForm::centreOnScreen(HWND) { m_commands.centreOnScreen(); }

ScreenSize ConnectionCheckForm::screenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

ScreenSize ConnectionCheckForm::outerSize()
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void ConnectionCheckForm::setLeft(int left)
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    SetWindowPos(handle(), nullptr, left, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ConnectionCheckForm::setTop(int top)
{
    RECT frame{};
    GetWindowRect(handle(), &frame);
    SetWindowPos(handle(), nullptr, frame.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ConnectionCheckForm::hideConnectionCheckForm()
{
    if (g_connectionCheckForm != nullptr && g_connectionCheckForm->handle() != nullptr)
        ShowWindow(g_connectionCheckForm->handle(), SW_HIDE);
}

LRESULT ConnectionCheckForm::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kCheckButtonId)
                checkConnection(reinterpret_cast<HWND>(lParam));
            else if (LOWORD(wParam) == kHideButtonId)
                hideForm(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    case WM_CLOSE:
        // Closing the form hides it, as closing any form but the main one does.
        ShowWindow(handle(), SW_HIDE);
        return 0;
    default:
        return defaultHandling(message, wParam, lParam);
    }
}

} // namespace dravik
