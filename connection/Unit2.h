#pragma once

#include "connection/CheckConnection.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;

namespace dravik {

// The second form: created at start-up right after the main window, it centres itself on the screen and stays
// hidden for the whole run; nothing in the program shows it. Its first button runs CheckConnection and drops
// the answer, its second hides the form.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Builds the hidden window with its three controls and then runs FormCreate.
    explicit TForm2(QWidget* owner = nullptr);

    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1; // an empty picture: draws nothing

public slots:
    // Runs CheckConnection; the result is dropped and nothing visible changes.
    void Button1Click(QObject* sender = nullptr);
    // Hides the form that the global Form2 refers to.
    void Button2Click(QObject* sender = nullptr);
    // The create handler: centres the form on the primary screen (see centredTopLeft).
    void FormCreate(QObject* sender = nullptr);
};

// Where a window's outer frame goes to be centred on a screen: each coordinate is half the screen's extent minus
// half the window's outer extent, each half rounded toward zero before the subtraction (screen 1024 wide,
// window 519 wide: 512 - 259 = 253). A window larger than the screen gets a negative coordinate, unchanged.
QPoint centredTopLeft(QSize screen, QSize form);

// The connection-check form; set by start-up, nullptr before.
extern TForm2* Form2;

} // namespace dravik
