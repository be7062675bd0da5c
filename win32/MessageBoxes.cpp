/*
 * Turns the program's message box and question requests into MessageBoxW calls. The main window's
 * handle is kept in one variable of this unit and becomes the owner of the boxes meant for that
 * window. systemMessageBoxCall builds the texts and the style, and showSystemMessageBox passes
 * them on. A question takes its owner from the caller instead.
 */
#include "MessageBoxes.h"

#include "UnicodeText.h"

namespace dravik::win32 {

namespace {
HWND g_mainWindow = nullptr;
} // namespace

HWND mainWindowHandle() { return g_mainWindow; }
void setMainWindowHandle(HWND window) { g_mainWindow = window; }

SystemMessageBoxCall systemMessageBoxCall(const MessageBoxRequest& request)
{
    SystemMessageBoxCall call;
    call.owner = request.ownedByMainWindow ? g_mainWindow : nullptr;
    call.text = wideFromUtf8(request.text);
    call.caption = wideFromUtf8(request.caption);
    call.style = MB_OK | (request.icon == MessageIcon::Stop ? MB_ICONSTOP : MB_ICONINFORMATION);
    // A box with no owner is task-modal, so the thread's other windows are disabled until it
    // closes.
    if (call.owner == nullptr)
        call.style |= MB_TASKMODAL;
    return call;
}

void showSystemMessageBox(const MessageBoxRequest& request)
{
    const SystemMessageBoxCall call = systemMessageBoxCall(request);
    MessageBoxW(call.owner, call.text.c_str(), call.caption.c_str(), call.style);
}

QuestionAnswer showSystemQuestionBox(const QuestionRequest& request, HWND owner)
{
    const UINT style = (request.withCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION;
    switch (MessageBoxW(owner, wideFromUtf8(request.text).c_str(), wideFromUtf8(request.caption).c_str(), style)) {
    case IDYES:
        return QuestionAnswer::Yes;
    case IDNO:
        return QuestionAnswer::No;
    default:
        // Any other result is Cancel only where the box offered that button, and No otherwise.
        return request.withCancel ? QuestionAnswer::Cancel : QuestionAnswer::No;
    }
}

} // namespace dravik::win32
