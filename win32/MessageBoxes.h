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

// Asks the question with MessageBoxW (Yes, No, and Cancel where asked for), owned by owner: the answer. Closing the
// box answers Cancel where there is one, else No.
QuestionAnswer showSystemQuestionBox(const QuestionRequest& request, HWND owner);

// The box's texts and style, as MessageBoxW takes them.
struct SystemMessageBoxCall {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT style = 0;
};
SystemMessageBoxCall systemMessageBoxCall(const MessageBoxRequest& request);

} // namespace dravik::win32
