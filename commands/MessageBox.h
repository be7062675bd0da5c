#pragma once

#include <string>

namespace dravik {

// The application's title: the text of its taskbar button and the caption of the general error display.
inline constexpr const char* kApplicationTitle = "Dravik";

enum class MessageIcon { Information, Stop };

// A modal message box with one OK button. Texts are UTF-8.
struct MessageBoxRequest {
    bool ownedByMainWindow = false; // false: owned by the application
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Information;

    bool operator==(const MessageBoxRequest&) const = default;
};

// What can show a message box and return once the user has closed it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void showMessageBox(const MessageBoxRequest& request) = 0;
};

} // namespace dravik
