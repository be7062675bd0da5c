// dravik.exe: the Dravik window on Windows. dravik.exe IMAGE opens the image at once (Windows passes the file so for
// "Open with" and for a file dropped on the program's icon).

#include "Application.h"
#include "StartupText.h"
#include "WriteLimits.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    dravik::failWritesPastTheFileSizeLimit();
    std::filesystem::path image;
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        const std::vector<std::wstring> words(arguments + (count > 0 ? 1 : 0), arguments + (count > 0 ? count : 0));
        if (const std::optional<std::size_t> at = dravik::imageArgument(words))
            image = words[*at];
        LocalFree(arguments);
    }
    return dravik::win32::runApplication(showCommand, image);
}
