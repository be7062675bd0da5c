/*
 * Filters and dispatches the thread's message queue. isHeldInput picks out the input that a long
 * command holds back. preTranslateMessage hands keyboard navigation to the dialog manager of the
 * main window, or of a window that the main window owns. dispatchWaitingMessages pumps the queue
 * during a long command, discardWaitingInput clears it when the hold ends, and runMessageLoop is
 * the program's loop until WM_QUIT; all three rely on those two checks.
 */
#include "MessagePump.h"

namespace dravik::win32 {

namespace {

// A window without WS_CHILD, so a non-client click on it lands on its frame; null counts as not
// top-level.
bool isTopLevel(HWND window) { return window != nullptr && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0; }

bool isPushButton(HWND window)
{
    // Sixteen characters are enough for "Button"; a longer class name is cut to fifteen characters
    // and so never compares equal to it.
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpiW(className, L"Button") != 0)
        return false;
    // Only plain and default push buttons count: check boxes and radio buttons share the class but
    // are left to the dialog manager.
    const LONG_PTR kind = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

} // namespace

bool isHeldInput(const MSG& message)
{
    switch (message.message) {
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt+F4 is a close request.
        return message.wParam != VK_F4;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_UNICHAR:
    case WM_IME_CHAR:
    case WM_IME_KEYDOWN:
    case WM_IME_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONUP:
    case WM_NCXBUTTONDBLCLK:
        // The frame of a top-level window goes through; a control's scroll bar is input like its client area.
        return !isTopLevel(message.hwnd);
    default:
        return false;
    }
}

bool preTranslateMessage(HWND mainWindow, MSG& message)
{
    if (mainWindow == nullptr || !IsWindow(mainWindow))
        return false;
    // The main window, or a window of the program that it owns (the Patch check windows); not a modal window of
    // the system, which runs a loop of its own anyway.
    HWND window = mainWindow;
    // A message for a window outside the main window's tree is handled in its root's context only
    // if that root is owned by the main window and has WS_EX_CONTROLPARENT; otherwise the main
    // window's dialog manager still gets it.
    if (message.hwnd != nullptr && !IsChild(mainWindow, message.hwnd) && message.hwnd != mainWindow) {
        const HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (root == nullptr || GetWindow(root, GW_OWNER) != mainWindow ||
            (GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) == 0)
            return IsDialogMessageW(mainWindow, &message) != FALSE;
        window = root;
    }
    // Enter on a focused push button becomes a BM_CLICK on that button, before IsDialogMessageW
    // gets the key.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && IsChild(window, message.hwnd) &&
        isPushButton(message.hwnd)) {
        SendMessageW(message.hwnd, BM_CLICK, 0, 0);
        return true;
    }
    return IsDialogMessageW(window, &message) != FALSE;
}

void dispatchWaitingMessages(HWND mainWindow, bool holdInput)
{
    MSG message;
    // Every waiting message of any window of the thread is taken in turn, and the loop ends when
    // the queue is empty.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Posts WM_QUIT again so the outer message loop still sees it and ends; the messages
            // still waiting are left for that loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // Held input has already been removed from the queue, so skipping it here drops it for
        // good.
        if (holdInput && isHeldInput(message))
            continue;
        if (preTranslateMessage(mainWindow, message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void discardWaitingInput()
{
    MSG message;
    // In the key range only Alt+F4's system key messages pass isHeldInput, so a close request made
    // during the hold still reaches its window.
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        if (!isHeldInput(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // In the mouse range only pointer moves pass isHeldInput; button and wheel messages are
    // removed unseen.
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        if (!isHeldInput(message))
            DispatchMessageW(&message);
    }
}

int runMessageLoop(HWND mainWindow)
{
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and either result ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (preTranslateMessage(mainWindow, message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The wParam of WM_QUIT, the code given to PostQuitMessage, becomes the exit code.
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

} // namespace dravik::win32
