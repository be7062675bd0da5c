// dravik.exe: the Dravik window on Windows. dravik.exe IMAGE opens the image at once (Windows passes the file so for
// "Open with" and for a file dropped on the program's icon).

#include "Application.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    std::filesystem::path image;
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        if (count > 1)
            image = arguments[1];
        LocalFree(arguments);
    }
    return dravik::win32::runApplication(showCommand, image);
}
