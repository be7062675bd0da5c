#include "Unit2.h"

#include "Controls.h"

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

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_commands(*this)
{
    setWindowTitle(QStringLiteral("Form2"));
    setFont(qt::formFont());
    setBackgroundRole(QPalette::Button);
    setFixedSize(kClientSize);
    move(kDesignedTopLeft);

    // The picture first: Button1 stands inside its area and must lie above it.
    Image1 = new QLabel(this);
    Image1->setGeometry(8, 8, 497, 81);
    Image1->setFocusPolicy(Qt::NoFocus);

    Button1 = qt::makePushButton(this, "Button1", {384, 48, 121, 41});
    Button2 = qt::makePushButton(this, "hide", {8, 96, 497, 41});
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });

    // The create handler runs once every control exists; the designed position above is replaced here.
    FormCreate(this);
}

void TForm2::Button1Click(QObject*) { m_commands.Button1Click(); }
void TForm2::Button2Click(QObject*) { m_commands.Button2Click(); }
void TForm2::FormCreate(QObject*) { m_commands.FormCreate(); }

ScreenSize TForm2::screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    // The whole display, not the area left free by panels.
    return {screen->geometry().width(), screen->geometry().height()};
}

// The frame is included where the window system has told it (a window never shown has none yet).
ScreenSize TForm2::outerSize() { return {frameGeometry().width(), frameGeometry().height()}; }

void TForm2::setLeft(int left) { move(left, y()); }

void TForm2::setTop(int top) { move(x(), top); }

void TForm2::hideForm2()
{
    if (Form2 != nullptr)
        Form2->hide();
}

} // namespace dravik
