// Dravik: the window. Creates the main window and the hidden connection-check form, runs the message loop, and
// shows what escapes start-up in the general error display; the program always ends with 0.

#include "ConnectionCheckForm.h"
#include "ErrorDisplay.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "Settings.h"

#include <QApplication>
#include <QIcon>

namespace {

dravik::qt::ApplicationMessageBoxes g_applicationBoxes;

// The last net under the per-command guards: an exception that reaches the event loop is shown, not fatal.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        dravik::runGuarded(g_applicationBoxes, [&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dravik"));
    QApplication::setApplicationVersion(QString::fromLatin1(dravik::settings::kVersion));
    QApplication::setOrganizationName(QStringLiteral("Tolmera"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/dravik/dravik.png")));

    dravik::runGuarded(g_applicationBoxes, [] {
        dravik::qt::setApplicationTitle();
        dravik::g_mainWindow = new dravik::MainWindow();
        dravik::g_connectionCheckForm = new dravik::ConnectionCheckForm();
        dravik::g_mainWindow->show();
        QApplication::exec();
    });
    delete dravik::g_connectionCheckForm;
    dravik::g_connectionCheckForm = nullptr;
    delete dravik::g_mainWindow;
    dravik::g_mainWindow = nullptr;
    return 0;
}
