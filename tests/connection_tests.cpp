// The hidden second form, driven offscreen, and the connection check asked for real: on this machine's network, and
// in fresh network namespaces (util-linux unshare, iproute2 ip) where this program runs itself again as a probe.

#include "CheckConnection.h"
#include "ConnectionCheckForm.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace dravik;

namespace {

// Run as `connection_tests --report-connection`, the program prints what os::isConnected answers and ends.
constexpr char kReportArgument[] = "--report-connection";

// What a user could see of the program's windows.
struct WindowState {
    const QWidget* window;
    bool visible;
    QRect geometry;
    QString title;
    bool operator==(const WindowState&) const = default;
};

QList<WindowState> visibleState()
{
    QList<WindowState> state;
    for (const QWidget* window : QApplication::topLevelWidgets())
        state.append({window, window->isVisible(), window->geometry(), window->windowTitle()});
    return state;
}

// Runs a command for the probe and collects its output. Nothing here waits on a clock beyond a generous guard
// against a hung child.
struct Run {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    result.started = process.waitForStarted();
    if (!result.started)
        return result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// How this machine lets us make a network namespace: as root `unshare -n`; else, where user namespaces are
// allowed, `unshare -r -n` (root inside, with the rights over the new namespace's network). Empty when neither.
struct NamespaceEntry {
    QStringList arguments;
    QString refusal; // why not, when arguments is empty: the reason a test gives for skipping
};

const NamespaceEntry& namespaceEntry()
{
    static const NamespaceEntry entry = [] {
        NamespaceEntry found;
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) {
            found.refusal = QStringLiteral("unshare (util-linux) is not installed");
            return found;
        }
        for (const QStringList& flags :
             {QStringList{QStringLiteral("-n")}, QStringList{QStringLiteral("-r"), QStringLiteral("-n")}}) {
            const Run tried = run(unshare, flags + QStringList{QStringLiteral("true")});
            if (tried.started && tried.exitCode == 0) {
                found.arguments = QStringList{unshare} + flags;
                return found;
            }
            found.refusal += QLatin1Char(' ') + QString::fromLocal8Bit(tried.err).trimmed();
        }
        found.refusal = QStringLiteral("the sandbox forbids making a network namespace:") + found.refusal;
        return found;
    }();
    return entry;
}

// Interface set-up inside a namespace exits with this when the kernel or the tools do not allow it.
constexpr int kSetupRefused = 78;

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void formIsCreatedHiddenFixedAndCentred();
    void controlsStandWhereDesigned_data();
    void controlsStandWhereDesigned();
    void button1ShowsAboveTheEmptyPicture();
    void tabOrderRunsButton1ThenButton2();
    void button1ClickChangesNothingVisible();
    void button2ClickHidesTheGlobalForm();

    void checkConnectionSeesThisMachinesNetwork();
    void checkConnectionInAFreshNetworkNamespace_data();
    void checkConnectionInAFreshNetworkNamespace();
};

void ConnectionTest::cleanup() { g_connectionCheckForm = nullptr; }

void ConnectionTest::formIsCreatedHiddenFixedAndCentred()
{
    ConnectionCheckForm form;

    QVERIFY(form.isWindow());
    QVERIFY(!form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(form.size(), QSize(512, 139));
    QCOMPARE(form.minimumSize(), QSize(512, 139));
    QCOMPARE(form.maximumSize(), QSize(512, 139));

    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const ScreenPoint centred = centredTopLeft({screen->geometry().width(), screen->geometry().height()},
                                               {form.frameGeometry().width(), form.frameGeometry().height()});
    QCOMPARE(form.pos(), QPoint(centred.x, centred.y));
    QVERIFY(form.pos() != QPoint(317, 286));
}

void ConnectionTest::controlsStandWhereDesigned_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("picture") << QStringLiteral("picture") << QRect(8, 8, 497, 81);
    QTest::newRow("checkButton") << QStringLiteral("checkButton") << QRect(384, 48, 121, 41);
    QTest::newRow("hideButton") << QStringLiteral("hideButton") << QRect(8, 96, 497, 41);
}

void ConnectionTest::controlsStandWhereDesigned()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);

    ConnectionCheckForm form;
    const QHash<QString, QWidget*> controls{{QStringLiteral("picture"), form.picture},
                                            {QStringLiteral("checkButton"), form.checkButton},
                                            {QStringLiteral("hideButton"), form.hideButton}};
    QWidget* widget = controls.value(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget(), &form);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().pixelSize(), 11);

    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(),
                 control == QStringLiteral("checkButton") ? QStringLiteral("Button1") : QStringLiteral("hide"));
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else {
        auto* picture = qobject_cast<QLabel*>(widget);
        QVERIFY(picture != nullptr);
        QVERIFY(picture->pixmap().isNull());
        QVERIFY(picture->text().isEmpty());
        QCOMPARE(picture->focusPolicy(), Qt::NoFocus);
    }
}

void ConnectionTest::button1ShowsAboveTheEmptyPicture()
{
    ConnectionCheckForm form;
    const QRect inside = form.checkButton->geometry();
    for (const QPoint point : {inside.topLeft(), inside.center(), inside.bottomRight()})
        QCOMPARE(form.childAt(point), form.checkButton);
    QCOMPARE(form.childAt(QPoint(20, 20)), form.picture);
}

void ConnectionTest::tabOrderRunsButton1ThenButton2()
{
    ConnectionCheckForm form;
    QCOMPARE(form.checkButton->nextInFocusChain(), form.hideButton);
    QVERIFY(form.checkButton->focusPolicy() & Qt::TabFocus);
    QVERIFY(form.hideButton->focusPolicy() & Qt::TabFocus);
}

void ConnectionTest::button1ClickChangesNothingVisible()
{
    ConnectionCheckForm form;
    g_connectionCheckForm = &form;
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    const QList<WindowState> before = visibleState();
    form.checkButton->click();
    QTest::keyClick(form.checkButton, Qt::Key_Space);
    QCoreApplication::processEvents();

    QCOMPARE(visibleState(), before);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(form.checkButton->text(), QStringLiteral("Button1"));
    QCOMPARE(form.hideButton->text(), QStringLiteral("hide"));
}

void ConnectionTest::button2ClickHidesTheGlobalForm()
{
    // In the program the form is hidden already: hiding it again keeps it so.
    {
        ConnectionCheckForm form;
        g_connectionCheckForm = &form;
        form.hideButton->click();
        QVERIFY(!form.isVisible());
    }

    // The button hides whatever form the global refers to, not the form it stands on.
    ConnectionCheckForm clicked;
    ConnectionCheckForm referred;
    g_connectionCheckForm = &referred;
    clicked.show();
    referred.show();
    QVERIFY(QTest::qWaitForWindowExposed(&referred));
    clicked.hideButton->click();
    QVERIFY(!referred.isVisible());
    QVERIFY(clicked.isVisible());
}

void ConnectionTest::checkConnectionSeesThisMachinesNetwork()
{
    // Qt's own view of the interfaces tells whether the machine has anything beyond the loopback.
    bool machineHasNetwork = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            machineHasNetwork = true;
    }
    if (!machineHasNetwork)
        QSKIP("this machine has no network interface up and running besides the loopback");
    QVERIFY(os::isConnected());
    QVERIFY(os::isConnected()); // no state carried from one call to the next
}

void ConnectionTest::checkConnectionInAFreshNetworkNamespace_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("connected");

    // Inside a new namespace only: the host's interfaces are never touched. dravik0/dravik1 are the two ends of
    // a virtual cable; `settle` waits until the kernel has published an interface's operational state (which
    // is what decides its running flag) and gives up after about five seconds.
    const QString pair = QStringLiteral("ip link add dravik0 type veth peer name dravik1");
    QTest::newRow("only the loopback, down") << QStringLiteral("true") << false;
    QTest::newRow("only the loopback, up") << QStringLiteral("ip link set lo up && settle lo UNKNOWN") << false;
    QTest::newRow("cable up at both ends, with an address")
        << pair + QStringLiteral(
                      " && ip addr add 198.51.100.1/24 dev dravik0 && ip link set lo up"
                      " && ip link set dravik1 up && ip link set dravik0 up && settle dravik0 UP")
        << true;
    QTest::newRow("cable up at both ends, IPv6 only")
        << pair + QStringLiteral(
                      " && ip link set dravik0 addrgenmode none && ip link set dravik1 addrgenmode none"
                      " && ip -6 addr add 2001:db8::1/64 dev dravik0 nodad"
                      " && ip link set dravik1 up && ip link set dravik0 up && settle dravik0 UP")
        << true;
    QTest::newRow("cable up at both ends, no address")
        << pair + QStringLiteral(
                      " && ip link set dravik0 addrgenmode none && ip link set dravik1 addrgenmode none"
                      " && ip link set dravik1 up && ip link set dravik0 up && settle dravik0 UP"
                      " && [ -z \"$(ip -o addr show dev dravik0)\" ]")
        << false;
    QTest::newRow("address on an end that is up, far end down: no carrier")
        << pair + QStringLiteral(
                      " && ip addr add 198.51.100.1/24 dev dravik0 && ip link set dravik0 up"
                      " && settle dravik0 LOWERLAYERDOWN")
        << false;
    QTest::newRow("address on an interface that is down")
        << pair + QStringLiteral(" && ip addr add 198.51.100.1/24 dev dravik0") << false;
}

void ConnectionTest::checkConnectionInAFreshNetworkNamespace()
{
    QFETCH(QString, setup);
    QFETCH(bool, connected);

    const NamespaceEntry& entry = namespaceEntry();
    if (entry.arguments.isEmpty())
        QSKIP(qPrintable(entry.refusal));

    // sh -c SCRIPT PROBE: the probe (this program) is the script's $0; the set-up's own output goes to stderr.
    const QString script = QStringLiteral(
                               "settle() { n=0; until ip -o link show dev \"$1\" | grep -q \"state $2 \"; do"
                               " n=$((n+1)); [ $n -le 100 ] || return 1; sleep 0.05; done; }\n"
                               "{ %1; } >&2 || exit %2\n"
                               "exec \"$0\" %3\n")
                               .arg(setup)
                               .arg(kSetupRefused)
                               .arg(QString::fromLatin1(kReportArgument));
    QStringList arguments = entry.arguments.mid(1);
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << script << QCoreApplication::applicationFilePath();
    const Run probe = run(entry.arguments.first(), arguments);

    QVERIFY(probe.started);
    if (probe.exitCode == kSetupRefused)
        QSKIP(qPrintable(QStringLiteral("the namespace's interfaces cannot be set up here: ") +
                         QString::fromLocal8Bit(probe.err).trimmed()));
    QVERIFY2(probe.exitCode == 0, probe.err.constData());
    QCOMPARE(probe.out, connected ? QByteArray("connected\n") : QByteArray("not connected\n"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kReportArgument) == 0) {
        std::fputs(os::isConnected() ? "connected\n" : "not connected\n", stdout);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    ConnectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "connection_tests.moc"
