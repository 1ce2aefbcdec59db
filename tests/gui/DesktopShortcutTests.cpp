// The hot key through the desktop's shortcut services, as Wayland desktops
// offer them: stand-ins for the GlobalShortcuts portal and KDE's
// kglobalaccel run on a session bus of the test's own, and the main window
// decides from their answers whether it may start hidden.
#include "gui/DesktopShortcut.h"
#include "gui/FakeHosts.h"
#include "gui/CTervaxDlg.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One of the stand-ins, on the test's bus while the object lives.
class FakeService {
public:
    // Starts the python3 script named by TERVAX_FAKE_SERVICES with the service kind, its output
    // forwarded to the test's. The constructor returns only once `name` is on the session bus or
    // the process has exited; in the latter case Running() is false, which each test asserts
    // first.
    FakeService(const char* kind, QString name) : m_name(std::move(name))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(TERVAX_FAKE_SERVICES), QString::fromLatin1(kind)});
        // Waits for the service to come up, not for a time to pass.
        auto* bus = QDBusConnection::sessionBus().interface();
        // waitForFinished(50) serves as a pause of at most 50 ms that ends early if the process
        // dies, so the bus is polled about twenty times a second.
        while (m_process.state() != QProcess::NotRunning && !bus->isServiceRegistered(m_name).value())
            m_process.waitForFinished(50);
    }
    // After killing the process it spins the event loop until the bus drops the name, so a later
    // FakeService, or a later Available() call, never sees a leftover registration.
    ~FakeService()
    {
        m_process.kill();
        m_process.waitForFinished();
        auto* bus = QDBusConnection::sessionBus().interface();
        while (bus->isServiceRegistered(m_name).value()) QApplication::processEvents();
    }
    bool Running() const { return m_process.state() == QProcess::Running; }

    // A blocking call to the service's /control object; on failure the returned message is an
    // error reply rather than an exception.
    QDBusMessage Control(const char* method, const QVariantList& arguments = {}) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_name, QStringLiteral("/control"),
                                                           QStringLiteral("org.tervax.test.Control"),
                                                           QString::fromLatin1(method));
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }
    // Takes the reply's first argument as a string list; an error reply has no arguments, so the
    // result is then empty.
    QStringList List(const char* method) const { return Control(method).arguments().value(0).toStringList(); }

private:
    QString m_name;
    QProcess m_process;
};

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kKde = QStringLiteral("org.kde.kglobalaccel");

// Over the portal, Register returns true while the answer is still outstanding (Pending); the
// outcome arrives later as the bool of `registered`. The portal is sent the "hotkey" id with
// trigger text "CTRL+ALT+l", and Unregister closes exactly one session.
TEST(DesktopShortcut, PortalBindsTheKeyHearsItAndClosesTheSession)
{
    FakeService portal("portal", kPortal);
    ASSERT_TRUE(portal.Running());
    EXPECT_EQ(DesktopShortcut::Available(), DesktopShortcut::Service::Portal);

    DesktopShortcut shortcut;
    QSignalSpy registered(&shortcut, &DesktopShortcut::registered);
    QSignalSpy activated(&shortcut, &DesktopShortcut::activated);
    ASSERT_TRUE(shortcut.Register(QKeySequence(QStringLiteral("Ctrl+Alt+L"))));
    EXPECT_TRUE(shortcut.Pending());
    ASSERT_TRUE(registered.wait(30000));
    EXPECT_TRUE(registered.front().front().toBool());
    EXPECT_TRUE(shortcut.IsRegistered());
    EXPECT_EQ(portal.List("Asked"), QStringList{QStringLiteral("hotkey CTRL+ALT+l")});

    portal.Control("Press");
    ASSERT_TRUE(activated.wait(30000));
    EXPECT_EQ(activated.count(), 1);

    shortcut.Unregister();
    EXPECT_FALSE(shortcut.IsRegistered());
    EXPECT_EQ(portal.List("Closed").size(), 1);
}

// The KDE path answers at once: IsRegistered is true right after Register with no signal wait.
// After "Take" marks the key as held elsewhere, Register still returns true but neither registers
// nor stays pending, and the service records two closings of the "hotkey" id.
TEST(DesktopShortcut, KdeServiceGivesTheKeyOrSaysItIsTaken)
{
    FakeService kde("kde", kKde);
    ASSERT_TRUE(kde.Running());
    EXPECT_EQ(DesktopShortcut::Available(), DesktopShortcut::Service::KDE);

    const QKeySequence key(QStringLiteral("Meta+F9"));
    DesktopShortcut shortcut;
    QSignalSpy activated(&shortcut, &DesktopShortcut::activated);
    ASSERT_TRUE(shortcut.Register(key));
    EXPECT_TRUE(shortcut.IsRegistered());
    EXPECT_EQ(kde.List("Asked"), QStringList{QStringLiteral("hotkey %1 6").arg(key[0].toCombined())});
    kde.Control("Press");
    ASSERT_TRUE(activated.wait(30000));

    kde.Control("Take", {key[0].toCombined()});
    ASSERT_TRUE(shortcut.Register(key));
    EXPECT_FALSE(shortcut.IsRegistered());
    EXPECT_FALSE(shortcut.Pending());
    shortcut.Unregister();
    EXPECT_EQ(kde.List("Closed"), (QStringList{"hotkey", "hotkey"}));
}

// Modifiers become upper-case portal names with Meta as LOGO, a letter key becomes lower case, and
// named keys such as Home or F9 keep their spelling.
TEST(DesktopShortcut, PortalTriggerTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+L", "CTRL+l"}, {"Ctrl+Alt+L", "CTRL+ALT+l"}, {"Meta+F9", "LOGO+F9"}, {"Ctrl+Shift+Home", "CTRL+SHIFT+Home"}};
    for (const auto& [key, trigger] : cases)
        EXPECT_EQ(DesktopShortcut::PortalTrigger(QKeySequence(QString::fromLatin1(key))), QString::fromLatin1(trigger));
}

// The main window started at logon with the tray option off, on a desktop
// without X11 (as on Wayland): hidden only when the desktop holds its key.
TEST(DesktopShortcut, StartsHiddenOnlyBehindAHotKeyTheDesktopHolds)
{
    // Each round's unique_ptr is destroyed at the end of its iteration; the destructor waits for
    // the name to leave the bus, so the round without a service sees Service::None.
    for (const bool withService : {true, false}) {
        std::unique_ptr<FakeService> kde;
        if (withService) kde = std::make_unique<FakeService>("kde", kKde);
        EXPECT_EQ(DesktopShortcut::Available() != DesktopShortcut::Service::None, withService);
        tervax::test::TempDir dir;
        tervax::test::FakeMainHost host;
        host.storePath = (dir / "dataTVS.dat").string();
        // Tray off and a command line holding -startup: the conditions under which the window may
        // start hidden, here only when the hot key is held by the desktop.
        host.tray = 0;
        host.commandLine = "\"/opt/tervax/tervax\" -startup";
        CTervaxDlg main(host);
        main.SetDesktop(tervax::test::QuietDesktop(true));
        main.Initialize();
        main.show();
        EXPECT_EQ(main.HotKeyRegistered(), withService);
        EXPECT_EQ(main.isVisible(), !withService) << withService;
        EXPECT_EQ(main.HotKeyNote().isEmpty(), withService) << main.HotKeyNote().toStdString();
        if (withService) {
            // Turned off in Preferences, the desktop forgets it at once.
            host.preferencesOk = true;
            // An empty key after Preferences turns the hot key off; the KDE service must record
            // the close at once.
            host.hotKeyAfterPreferences = "";
            main.Preferences();
            EXPECT_FALSE(main.HotKeyRegistered());
            EXPECT_EQ(kde->List("Closed"), QStringList{"hotkey"});
        }
    }
}

}  // namespace

// IsolatedHome is created before QApplication and the bus so neither reads the real home folder.
int main(int argc, char** argv)
{
    tervax::test::IsolatedHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A session bus of the test's own: the stand-ins are the only services.
    std::FILE* daemon = ::popen("exec dbus-daemon --session --nofork --print-address=1 --print-pid=1", "r");
    // With --print-address=1 --print-pid=1 the daemon writes the address line, then the pid line,
    // to the pipe; each fgets reads one.
    char address[512] = {};
    char pid[32] = {};
    if (!daemon || !std::fgets(address, sizeof address, daemon) || !std::fgets(pid, sizeof pid, daemon)) {
        std::fputs("DesktopShortcut: dbus-daemon did not start\n", stderr);
        return 1;
    }
    // fgets keeps the newline; it is cut so the exported address is exactly the daemon's.
    address[std::strcspn(address, "\n")] = '\0';
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    ::kill(static_cast<pid_t>(std::atol(pid)), SIGTERM);
    ::pclose(daemon);
    return result;
}
