#include "ConnectionCheckForm.h"

#include <system_error>

namespace dravik {

ConnectionCheckForm* g_connectionCheckForm = nullptr;

namespace {

namespace layout = connection_check_form;

// Other programs and the tests find the window by its class name.
constexpr const wchar_t* kClassName = L"TForm2";

constexpr win32::ControlIds<layout::Control> kControlIds(201, layout::kControlCount);

} // namespace

ConnectionCheckForm::ConnectionCheckForm(const win32::DpiScale& scale)
    : m_scale(scale), m_font(win32::makeFormFont(scale)), m_commands(*this)
{
    win32::registerWindowClass(
        {kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});

    // At its designed place, not visible.
    createWindow(win32::kFormExStyle, kClassName, win32::captionOf(layout::kFrame.caption).c_str(), win32::kFormStyle,
                 win32::frameBounds(layout::kFrame, m_scale, win32::kFormStyle, win32::kFormExStyle), nullptr);

    checkButton = win32::makePushButton(handle(), layout::kCheckButton, kControlIds.of(layout::Control::CheckButton),
                                        m_scale, m_font.get());
    hideButton = win32::makePushButton(handle(), layout::kHideButton, kControlIds.of(layout::Control::HideButton),
                                       m_scale, m_font.get());
    // Behind the buttons: checkButton stands inside the picture's area.
    const RECT pictureBounds = m_scale.rect(layout::kPicture.bounds);
    picture = CreateWindowExW(0, L"STATIC", win32::captionOf(layout::kPicture.caption).c_str(),
                              WS_CHILD | WS_VISIBLE | SS_BITMAP, pictureBounds.left, pictureBounds.top,
                              pictureBounds.right - pictureBounds.left, pictureBounds.bottom - pictureBounds.top,
                              handle(), nullptr, win32::moduleInstance(), nullptr);
    SetWindowPos(picture, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_controls = {picture, checkButton, hideButton}; // in the order of layout::Control
    win32::setFocusOrder(layout::kTabOrder, [this](layout::Control c) { return control(c); });

    // The create handler runs once the form and its controls are built; it replaces the designed place.
    m_commands.centreOnScreen();
}

ConnectionCheckForm::~ConnectionCheckForm()
{
    if (g_connectionCheckForm == this)
        g_connectionCheckForm = nullptr;
}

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
            if (const std::optional<layout::Control> control = kControlIds.control(LOWORD(wParam)))
                m_commands.handle(*control, ControlEvent::Click);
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
