#pragma once

#include "ConnectionCheckCommands.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace dravik {

// The second form on Qt Widgets: created at start-up right after the main window, it centres itself on the
// screen and stays hidden for the whole run; nothing in the program shows it. Its first button runs
// the connection check and drops the answer, its second hides the form.
class ConnectionCheckForm : public QWidget, public ConnectionCheckView {
    Q_OBJECT
public:
    // Builds the hidden window with its three controls and then runs centreOnScreen.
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

public slots:
    void checkConnection(QObject* sender = nullptr);
    void hideForm(QObject* sender = nullptr);
    void centreOnScreen(QObject* sender = nullptr);

private:
    ConnectionCheckCommands m_commands;
};

// The connection-check form; set by start-up, nullptr before.
extern ConnectionCheckForm* g_connectionCheckForm;

} // namespace dravik
