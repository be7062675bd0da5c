#pragma once

#include "Form2Commands.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace dravik {

// The second form on Qt Widgets: created at start-up right after the main window, it centres itself on the
// screen and stays hidden for the whole run; nothing in the program shows it. Its first button runs
// CheckConnection and drops the answer, its second hides the form.
class TForm2 : public QWidget, public Form2View {
    Q_OBJECT
public:
    // Builds the hidden window with its three controls and then runs FormCreate.
    explicit TForm2(QWidget* owner = nullptr);

    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1; // an empty picture: draws nothing

    // Form2View
    ScreenSize screenSize() override;
    ScreenSize outerSize() override;
    void setLeft(int left) override;
    void setTop(int top) override;
    void hideForm2() override;

public slots:
    void Button1Click(QObject* sender = nullptr);
    void Button2Click(QObject* sender = nullptr);
    void FormCreate(QObject* sender = nullptr);

private:
    Form2Commands m_commands;
};

// The connection-check form; set by start-up, nullptr before.
extern TForm2* Form2;

} // namespace dravik
