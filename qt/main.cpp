// Dravik: the window. Creates the main window and the hidden connection-check form, opens the image named as the
// first argument (dravik IMAGE), runs the message loop, and shows what escapes start-up in the general error
// display; the program always ends with 0.

#include "ConnectionCheckForm.h"
#include "Dialogs.h"
#include "ErrorDisplay.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "StartupText.h"
#include "WriteLimits.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

namespace {

dravik::qt::ApplicationMessageBoxes g_applicationBoxes;

// The last net under the per-command guards: an exception that reaches the event loop is shown, not fatal.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        dravik::runShowingErrors(g_applicationBoxes, [&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

} // namespace

int main(int argc, char** argv)
{
    dravik::failWritesPastTheFileSizeLimit();
    // The arguments are the program's own: Qt sees none of them, so an image named like one of Qt's options
    // (-reverse, -style) is opened as a file instead of changing the window.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    static int qtArgumentCount = 1;
    static char* qtArguments[] = {argv[0], nullptr};
    Application application(qtArgumentCount, qtArguments);
    QApplication::setApplicationName(QStringLiteral("dravik"));
    QApplication::setApplicationVersion(QString::fromLatin1(dravik::settings::kVersion));
    QApplication::setOrganizationName(QStringLiteral("Tolmera"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/dravik/dravik.png")));

    dravik::runShowingErrors(g_applicationBoxes, [&arguments] {
        dravik::qt::setApplicationTitle();
        dravik::g_mainWindow = new dravik::MainWindow();
        dravik::g_connectionCheckForm = new dravik::ConnectionCheckForm();
        dravik::g_mainWindow->show();
        // dravik IMAGE: the image is opened as soon as the window is up, as "Open Fubu" opens it.
        if (const std::optional<std::size_t> at = dravik::imageArgument(arguments)) {
            const std::filesystem::path image =
                dravik::qt::pathFromQString(QString::fromLocal8Bit(arguments[*at].c_str()));
            QTimer::singleShot(0, dravik::g_mainWindow, [image] { dravik::g_mainWindow->openImageFile(image); });
        }
        QApplication::exec();
    });
    delete dravik::g_connectionCheckForm;
    dravik::g_connectionCheckForm = nullptr;
    delete dravik::g_mainWindow;
    dravik::g_mainWindow = nullptr;
    return 0;
}
