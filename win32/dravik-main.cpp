// dravik.exe: the Dravik window on Windows.

#include "Application.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) { return dravik::win32::runApplication(showCommand); }
