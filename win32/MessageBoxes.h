#pragma once

#include "MessageBox.h"

#include <windows.h>

namespace dravik::win32 {

// The window that owns the boxes meant for the main window; null until the main window exists.
HWND mainWindowHandle();
void setMainWindowHandle(HWND window);

// Shows the box with MessageBoxW and returns when the user has closed it. A box of the main window is owned by
// it; a box of the application has no owner and is task-modal, so every window of the program waits for it.
void showSystemMessageBox(const MessageBoxRequest& request);

// The box's texts and style, as MessageBoxW takes them.
struct SystemMessageBoxCall {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT style = 0;
};
SystemMessageBoxCall systemMessageBoxCall(const MessageBoxRequest& request);

} // namespace dravik::win32
