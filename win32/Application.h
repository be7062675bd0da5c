#pragma once

namespace dravik::win32 {

// The program's start-up and run: the main window and the connection-check form, then the message loop until the main
// window is closed. An exception that escapes goes to the general error display. The result is always 0.
int runApplication(int showCommand) noexcept;

} // namespace dravik::win32
