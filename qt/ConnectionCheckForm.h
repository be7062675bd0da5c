#pragma once

#include "ConnectionCheckCommands.h"

#include <QWidget>

#include <array>
#include <cstddef>

class QLabel;
class QPushButton;

namespace dravik {

// The second form on Qt Widgets: created at start-up right after the main window, it centres itself on the
// screen and stays hidden for the whole run; nothing in the program shows it. Its first button runs
// the connection check and drops the answer, its second hides the form.
class ConnectionCheckForm : public QWidget, public ConnectionCheckView {
    Q_OBJECT
public:
    // Builds the hidden window with its three controls from the form's description (FormLayout.h) and then runs the
    // create handler, ConnectionCheckCommands::centreOnScreen. A click on a button goes to
    // ConnectionCheckCommands::handle.
    explicit ConnectionCheckForm(QWidget* owner = nullptr);

    QPushButton* checkButton;
    QPushButton* hideButton;
    QLabel* picture; // an empty picture: draws nothing

    // ConnectionCheckView
    ScreenSize screenSize() override;
    ScreenSize outerSize() override;
    void setLeft(int left) override;
    void setTop(int top) override;
    void hideConnectionCheckForm() override;

    // The widget of one of the form's controls.
    QWidget* control(connection_check_form::Control which) const { return m_controls[static_cast<std::size_t>(which)]; }

private:
    std::array<QWidget*, connection_check_form::kControlCount> m_controls{};
    ConnectionCheckCommands m_commands;
};

// The connection-check form; set by start-up, nullptr before.
extern ConnectionCheckForm* g_connectionCheckForm;

} // namespace dravik
