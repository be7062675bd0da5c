#pragma once

#include "MessageBox.h"

class QWidget;

namespace dravik::qt {

// Where the windows' message boxes go: systemMessageBoxes() shows each as a QMessageBox with one OK button, owned
// by owner (nullptr: by the application), and returns when the user has closed it; a test reads them in its
// place. Texts are UTF-8.
class MessageBoxDisplay {
public:
    virtual ~MessageBoxDisplay() = default;
    virtual void show(const MessageBoxRequest& request, QWidget* owner) = 0;
    // A question with Yes and No (and Cancel where asked for), owned by owner: the answer.
    virtual QuestionAnswer ask(const QuestionRequest& request, QWidget* owner) = 0;
};
// The product's: QMessageBox.
MessageBoxDisplay& systemMessageBoxes();

// Boxes owned by the application, for the general error display outside any window.
class ApplicationMessageBoxes final : public MessageBoxes {
public:
    void showMessageBox(const MessageBoxRequest& request) override { systemMessageBoxes().show(request, nullptr); }
};

// Sets the application's title (the taskbar text and the error display's caption) from kApplicationTitle.
void setApplicationTitle();

} // namespace dravik::qt
