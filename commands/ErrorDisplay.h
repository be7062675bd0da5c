#pragma once

#include "MessageBox.h"

#include <exception>
#include <string>
#include <string_view>

namespace dravik {

// The text that the general error display shows for a message (UTF-8): a full stop is appended when the message
// is not empty and its last character's code is above that of the full stop; "!" or ")" stay as they are.
std::string errorDisplayText(std::string_view message);

// What an exception says: PlatformError and other standard exceptions their message (UTF-8), running out of
// memory a message of its own, anything else nothing.
std::string exceptionMessage(std::exception_ptr error);

// The general error display's box: owned by the application, captioned with its title, with the stop icon.
MessageBoxRequest errorDisplayRequest(std::string_view message);

// Runs one command and shows whatever it throws in the general error display, so that no exception crosses a
// window system's frames. Returns false when the command ended by an exception. If showing the box throws too,
// that is swallowed: the program carries on.
template <typename Command>
bool runShowingErrors(MessageBoxes& boxes, Command&& command) noexcept
{
    try {
        command();
        return true;
    } catch (...) {
        try {
            boxes.showMessageBox(errorDisplayRequest(exceptionMessage(std::current_exception())));
        } catch (...) {
        }
        return false;
    }
}

} // namespace dravik
