/*
 * Builds the fixed-size main window and implements the Form1View calls that Form1Commands makes
 * back into it. The constructor registers the class, sizes the frame around a scaled 690 x 546
 * client area, and creates the controls in focus order. Button clicks arrive as WM_COMMAND and go
 * to the same-named handlers, which forward them to the commands. Every memo read, selection or
 * copy flushes the pending MemoLines first, so that it sees every line written so far. The handle
 * is recorded as the main window while it lives and cleared when it is destroyed.
 */
#include "Unit1.h"

#include "MessagePump.h"
#include "SystemMessageBox.h"
#include "WebAddress.h"
#include "Windows1252.h"
#include "windows/WideText.h"

#include <shellapi.h>

#include <stdexcept>
#include <system_error>

namespace dravik {

// The destructor clears this only if it points at the window being destroyed.
TForm1* Form1 = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm1";
constexpr const wchar_t* kCaption = L"Dravik";
// There is no thick frame and no maximise box, so the user cannot resize the window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// The ids count up from 101: kMemoId is 102, kCopyId 103, kSaveVkpId 104 and kHelpId 105.
enum ControlId : int { kOpenFileId = 101, kMemoId, kCopyId, kSaveVkpId, kHelpId };

void shellOpen(const std::wstring& address)
{
    // The result is not looked at: without a browser nothing happens.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

// The class's large icon is loaded at SM_CXICON and its small icon at SM_CXSMICON, both from the
// same MAINICON resource.
HICON loadMainIcon(int size)
{
    return static_cast<HICON>(LoadImageW(win32::moduleInstance(), L"MAINICON", IMAGE_ICON, size, size, 0));
}

} // namespace

TForm1::TForm1(const win32::DpiScale& scale)
    : OpenDialog1(win32::CommonFileDialog::Kind::Open, kOpenDialog1Settings),
      SaveDialog1(win32::CommonFileDialog::Kind::Save, kSaveDialog1Settings), m_scale(scale),
      m_formFont(win32::makeFormFont(scale)), m_memoFont(win32::makeMemoFont(scale)), m_memoLines(Memo1),
      m_commands(*this), m_browser(shellOpen)
{
    // The class must be registered before createWindow can name it.
    win32::registerWindowClass({kClassName, 0, LoadCursorW(nullptr, IDC_ARROW),
                                reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), loadMainIcon(GetSystemMetrics(SM_CXICON)),
                                loadMainIcon(GetSystemMetrics(SM_CXSMICON))});

    // The outer frame at 227, 133 around a client area of 690 x 546.
    RECT frame = {0, 0, m_scale(690), m_scale(546)};
    // AdjustWindowRectEx grows the client rectangle by the caption and borders of kStyle. For
    // example, at 96 dpi, 690 x 546 becomes the outer size used both here and in WM_GETMINMAXINFO.
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const RECT bounds{m_scale(227), m_scale(133), m_scale(227) + frame.right - frame.left,
                      m_scale(133) + frame.bottom - frame.top};
    createWindow(kExStyle, kClassName, kCaption, kStyle, bounds, nullptr);
    // Creating a window larger than the screen clamps it before this window can answer WM_GETMINMAXINFO.
    SetWindowPos(handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    win32::setMainWindowHandle(handle());

    // In the form's creation order, which is also the order of the focus: open, memo, copy, save, help.
    CProgress.create(handle(), m_scale.rect(88, 8, 593, 25), m_formFont.get(), m_scale(gauge_look::kBorderWidth));
    cmdLink.create(handle(), m_scale(8), m_scale(416), m_scale(13), L"Tolmera", m_scale);
    // The lambdas capture this; they are safe only because the controls are members that do not
    // outlive the window.
    cmdLink.onClick = [this] { cmdLinkClick(cmdLink.handle()); };
    cmdLink.onMouseEnter = [this] { cmdLinkMouseEnter(cmdLink.handle()); };
    cmdLink.onMouseLeave = [this] { cmdLinkMouseLeave(cmdLink.handle()); };
    Image1.create(handle(), m_scale.rect(8, 448, 670, 90), L"BANNER", m_scale);
    Image1.onClick = [this] { Image1Click(Image1.handle()); };
    cmdOpenFile =
        win32::makePushButton(handle(), L"Open Fubu", kOpenFileId, m_scale.rect(8, 8, 75, 25), m_formFont.get());
    Memo1.create(handle(), kMemoId, m_scale.rect(8, 48, 673, 361), m_memoFont.get());
    Memo1.setColours(RGB(192, 192, 192), RGB(0, 0, 128)); // clSilver, clNavy
    cmdCopy = win32::makePushButton(handle(), L"copy to clipboard", kCopyId, m_scale.rect(480, 416, 97, 25),
                                    m_formFont.get());
    cmdSaveVkp =
        win32::makePushButton(handle(), L"save vkp", kSaveVkpId, m_scale.rect(376, 416, 97, 25), m_formFont.get());
    cmdHelp =
        win32::makePushButton(handle(), L"help / about", kHelpId, m_scale.rect(584, 416, 97, 25), m_formFont.get());

    // The startup text is written only once every control, the memo included, exists.
    m_commands.FormShowStartupText();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
    // A window that was never created or is already gone also clears the handle.
    if (win32::mainWindowHandle() == handle() || handle() == nullptr)
        win32::setMainWindowHandle(nullptr);
}

void TForm1::show(int showCommand)
{
    ShowWindow(handle(), showCommand);
    UpdateWindow(handle());
}

void TForm1::cmdOpenFileClick(HWND) { m_commands.cmdOpenFileClick(); }
void TForm1::cmdCopyClick(HWND) { m_commands.cmdCopyClick(); }
void TForm1::cmdLinkClick(HWND) { m_commands.cmdLinkClick(); }
void TForm1::cmdLinkMouseEnter(HWND) { m_commands.cmdLinkMouseEnter(); }
void TForm1::cmdLinkMouseLeave(HWND) { m_commands.cmdLinkMouseLeave(); }
void TForm1::cmdSaveVkpClick(HWND) { m_commands.cmdSaveVkpClick(); }
void TForm1::cmdHelpClick(HWND) { m_commands.cmdHelpClick(); }
void TForm1::Image1Click(HWND) { m_commands.Image1Click(); }

void TForm1::setBrowserForTesting(std::function<void(const std::wstring&)> browser)
{
    // An empty function puts back the default, ShellExecuteW through shellOpen.
    m_browser = browser ? std::move(browser) : shellOpen;
}

void TForm1::setDispatchObserverForTesting(std::function<void()> observer) { m_dispatchObserver = std::move(observer); }

std::string TForm1::memoText()
{
    m_memoLines.flush();
    return toWindows1252(Memo1.text());
}

void TForm1::memoSetSelection(int start, int length)
{
    m_memoLines.flush();
    Memo1.setSelection(start, start + length);
}

void TForm1::memoSelectAll()
{
    m_memoLines.flush();
    // The selection runs from 0 to the length of the memo's text as Memo1.text() measures it.
    Memo1.setSelection(0, static_cast<int>(Memo1.text().size()));
}

void TForm1::memoCopyToClipboard()
{
    m_memoLines.flush();
    // As the edit control's copy: an empty memo has nothing to copy, and the clipboard stays as it was.
    if (!Memo1.text().empty())
        win32::putTextOnClipboard(handle(), Memo1.text());
}

std::optional<std::filesystem::path> TForm1::runOpenDialog() { return OpenDialog1.execute(handle()); }
std::optional<std::filesystem::path> TForm1::runSaveDialog() { return SaveDialog1.execute(handle()); }

void TForm1::openInBrowser(const std::string& address)
{
    // Addresses that isWebAddress rejects are dropped without any message.
    if (isWebAddress(address))
        m_browser(os::wideFromUtf8(address));
}

void TForm1::setLinkFontStyle(unsigned styles) { cmdLink.setFontStyle(styles); }

void TForm1::dispatchWaitingMessages()
{
    // The order is flush, then observer, then dispatch, so an observer sees every new line before
    // any input is handled.
    m_memoLines.flush();
    if (m_dispatchObserver)
        m_dispatchObserver();
    win32::dispatchWaitingMessages(handle(), m_inputHeld);
}

void TForm1::setInputHeld(bool held)
{
    // Input queued while it was held is discarded only when the hold goes from on to off.
    if (m_inputHeld && !held)
        win32::discardWaitingInput();
    m_inputHeld = held;
}

void TForm1::closeMainWindow()
{
    if (handle() != nullptr)
        DestroyWindow(handle());
}

void TForm1::showMessageBox(const MessageBoxRequest& request) { win32::showSystemMessageBox(request); }

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only button clicks are handled; the memo's notifications and other codes fall through to
        // return 0.
        if (HIWORD(wParam) == BN_CLICKED) {
            const auto sender = reinterpret_cast<HWND>(lParam);
            switch (LOWORD(wParam)) {
            case kOpenFileId:
                cmdOpenFileClick(sender);
                return 0;
            case kCopyId:
                cmdCopyClick(sender);
                return 0;
            case kSaveVkpId:
                cmdSaveVkpClick(sender);
                return 0;
            case kHelpId:
                cmdHelpClick(sender);
                return 0;
            default:
                break;
            }
        }
        return 0;
    // Only the maximum is limited; the style already prevents dragging the frame.
    case WM_GETMINMAXINFO: {
        // The handle() keeps its designed size even on a screen smaller than it.
        RECT frame = {0, 0, m_scale(690), m_scale(546)};
        AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMaxTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        // Maximising also gives the designed size.
        limits->ptMaxSize = limits->ptMaxTrackSize;
        return 0;
    }
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, or to the first in the focus order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Only a child of this window is remembered, so focus in another window is never
            // restored here.
            const HWND focused = GetFocus();
            if (focused != nullptr && IsChild(handle(), focused))
                m_focusedControl = focused;
        } else {
            // IsWindow guards against a remembered control that has since been destroyed.
            SetFocus(m_focusedControl != nullptr && IsWindow(m_focusedControl) ? m_focusedControl : cmdOpenFile);
        }
        return 0;
    case WM_CLOSE:
        // While the open command runs, the close only marks the application to end when it is done.
        if (m_commands.closeQuery())
            DestroyWindow(handle());
        return 0;
    case WM_DESTROY:
        // PostQuitMessage ends the message loop, so destroying this window ends the application.
        if (win32::mainWindowHandle() == handle())
            win32::setMainWindowHandle(nullptr);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

} // namespace dravik
