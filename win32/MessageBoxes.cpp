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
    if (call.owner == nullptr)
        call.style |= MB_TASKMODAL;
    return call;
}

void showSystemMessageBox(const MessageBoxRequest& request)
{
    const SystemMessageBoxCall call = systemMessageBoxCall(request);
    MessageBoxW(call.owner, call.text.c_str(), call.caption.c_str(), call.style);
}

} // namespace dravik::win32
