#pragma once

#include <filesystem>

namespace dravik::win32 {

// The program's start-up and run: the main window and the connection-check form, then the message loop until the main
// window is closed. An image named on the command line (image not empty) is opened as soon as the window shows.
// An exception that escapes goes to the general error display. The result is always 0.
int runApplication(int showCommand, const std::filesystem::path& image = {}) noexcept;

} // namespace dravik::win32
