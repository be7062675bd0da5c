#include "Application.h"

#include "ConnectionCheckForm.h"
#include "MainWindow.h"
#include "MessagePump.h"
#include "WindowSupport.h"

#include <commctrl.h>
#include <ole2.h>

namespace dravik::win32 {

namespace {

// OLE for the picture decoder and the file dialogs, for the run of the program.
class OleSession {
public:
    OleSession() : m_initialised(SUCCEEDED(OleInitialize(nullptr))) {}
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    ~OleSession()
    {
        if (m_initialised)
            OleUninitialize();
    }

private:
    bool m_initialised;
};

} // namespace

int runApplication(int showCommand, const std::filesystem::path& image) noexcept
{
    try {
        // The coordinates are scaled by the program: Windows must not stretch the window's bitmap instead.
        SetProcessDPIAware();
        const OleSession ole;
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);

        const DpiScale scale;
        MainWindow form1(scale);
        g_mainWindow = &form1;
        ConnectionCheckForm form2(scale);
        g_connectionCheckForm = &form2;
        form1.show(showCommand);
        if (!image.empty())
            form1.openImageFile(image);
        runMessageLoop(form1.handle());
    } catch (...) {
        showEscapedException(std::current_exception());
    }
    g_connectionCheckForm = nullptr;
    g_mainWindow = nullptr;
    return 0;
}

} // namespace dravik::win32
