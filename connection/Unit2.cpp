#include "connection/Unit2.h"

#include "platform/Controls.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace dravik {

TForm2* Form2 = nullptr;

namespace {

constexpr QPoint kDesignedTopLeft(317, 286);
constexpr QSize kClientSize(512, 139);

} // namespace

QPoint centredTopLeft(QSize screen, QSize form)
{
    return {screen.width() / 2 - form.width() / 2, screen.height() / 2 - form.height() / 2};
}

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Form2"));
    setFont(platform::formFont());
    setBackgroundRole(QPalette::Button);
    setFixedSize(kClientSize);
    move(kDesignedTopLeft);

    // The picture first: Button1 stands inside its area and must lie above it.
    Image1 = new QLabel(this);
    Image1->setGeometry(8, 8, 497, 81);
    Image1->setFocusPolicy(Qt::NoFocus);

    Button1 = platform::makePushButton(this, "Button1", {384, 48, 121, 41});
    Button2 = platform::makePushButton(this, "hide", {8, 96, 497, 41});
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });

    // The create handler runs once every control exists; the designed position above is replaced here.
    FormCreate(this);
}

void TForm2::Button1Click(QObject*)
{
    static_cast<void>(CheckConnection());
}

void TForm2::Button2Click(QObject*)
{
    if (Form2 != nullptr)
        Form2->hide();
}

void TForm2::FormCreate(QObject*)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // The whole display, not the area left free by panels; the outer size, frame included where the window
    // system has told us the frame (a window never shown has none yet).
    const QPoint topLeft = centredTopLeft(screen->geometry().size(), frameGeometry().size());
    move(topLeft.x(), y());
    move(x(), topLeft.y());
}

} // namespace dravik
