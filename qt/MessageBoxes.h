#pragma once

#include "MessageBox.h"

#include <functional>

class QWidget;

namespace dravik::qt {

// Shows a message box as a QMessageBox with one OK button, owned by owner (nullptr: by the application), and
// returns when the user has closed it. Texts are UTF-8.
void showMessageBox(const MessageBoxRequest& request, QWidget* owner);

// While set, showMessageBox hands the request to this instead of showing a box.
void setMessageBoxAnswererForTesting(std::function<void(const MessageBoxRequest&)> answerer);

// Boxes owned by the application, for the general error display outside any window.
class ApplicationMessageBoxes final : public MessageBoxes {
public:
    void showMessageBox(const MessageBoxRequest& request) override { qt::showMessageBox(request, nullptr); }
};

// Sets the application's title (the taskbar text and the error display's caption) from kApplicationTitle.
void setApplicationTitle();

} // namespace dravik::qt
