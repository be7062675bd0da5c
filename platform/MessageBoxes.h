#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace dravik::platform {

// A modal message box with one OK button.
enum class MessageIcon { Information, Stop };

struct MessageBoxRequest {
    QWidget* owner = nullptr; // nullptr: owned by the application
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::Information;
};

// Shows the box and returns when the user has closed it.
void showMessageBox(const MessageBoxRequest& request);

// While set, showMessageBox hands the request to this instead of showing a box.
void setMessageBoxAnswererForTesting(std::function<void(const MessageBoxRequest&)> answerer);

// The application's title: the caption of the general error display.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The text that the error display shows for a message: a full stop is appended when the message is not empty
// and its last character's code is above that of the full stop; "!" or ")" stay as they are.
QString errorDisplayText(const QString& message);

// The general error display: a modal box owned by the application, captioned with the application's title,
// with the stop icon and the message as errorDisplayText gives it.
void showErrorDisplay(const QString& message);

// Shows what the exception says in the general error display. PlatformError and other standard exceptions show
// their message (UTF-8), running out of memory a message of its own, anything else an empty box.
void showException(std::exception_ptr error);

// Runs one command and shows whatever it throws in the general error display, so that no exception crosses Qt's
// frames. Returns false when the command ended by an exception.
template <typename Command>
bool runGuarded(Command&& command) noexcept
{
    try {
        command();
        return true;
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace dravik::platform
