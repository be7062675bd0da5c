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

// A modal question with the buttons Yes and No (and Cancel where asked for), owned by the window that asks. Closing
// it answers No, or Cancel where there is one. Texts are UTF-8.
enum class QuestionAnswer { Yes, No, Cancel };
struct QuestionRequest {
    std::string text;
    std::string caption;
    bool withCancel = false;

    bool operator==(const QuestionRequest&) const = default;
};

class QuestionBoxes {
public:
    virtual ~QuestionBoxes() = default;
    virtual QuestionAnswer askQuestion(const QuestionRequest& request) = 0;
};

// What can show a message box and return once the user has closed it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void showMessageBox(const MessageBoxRequest& request) = 0;
};

} // namespace dravik
