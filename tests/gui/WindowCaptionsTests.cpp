// Captions as the window manager reads them: _NET_WM_NAME and WM_NAME of
// every window the program opens, on a real X server (run under xvfb-run).
#include "gui/FakeHosts.h"
#include "core/CTervaxSettings.h"
#include "gui/CPassword.h"
#include "gui/CPreferences.h"
#include "gui/CSetPassword.h"
#include "gui/CTervaxApp.h"
#include "gui/CTervaxDlg.h"
#include "gui/CWQDemoDlg.h"
#include "gui/controls/CMessageBox.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>

namespace {

// The value of one text property of a window, as xprop prints it.
QString Property(const QWidget& window, const char* name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QString::fromLatin1(name)});
    if (!xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not answer>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const auto match = QRegularExpression(QStringLiteral("^[A-Z_]+\\([A-Z_0-9]+\\) = \"(.*)\"$")).match(out);
    return match.hasMatch() ? match.captured(1) : out;
}

// Shows the window, lets the X server hear of it, and checks both names.
void ExpectCaption(QWidget& window, const QString& caption)
{
    window.show();
    QApplication::processEvents();
    QApplication::sync();
    EXPECT_EQ(Property(window, "_NET_WM_NAME"), caption) << caption.toStdString();
    EXPECT_EQ(Property(window, "WM_NAME"), caption) << caption.toStdString();
    window.hide();
}

TEST(WindowCaptions, EveryWindowShowsExactlyItsCaption)
{
    tervax::test::FakeMainHost mainHost;
    tervax::test::TempDir dir;
    mainHost.storePath = (dir / "dataTVS.dat").string();
    CTervaxDlg main(mainHost);
    main.SetDesktop(tervax::test::QuietDesktop(false));
    main.Initialize();
    ExpectCaption(main, QStringLiteral("Tervax Security 2.0.5724.0 - Kelmora, Inc."));

    tervax::test::FakeJobHost jobHost;
    CWQDemoDlg jobs(jobHost, {});
    ExpectCaption(jobs, QStringLiteral("Tervax Security"));

    std::string digest;
    CSetPassword setPassword(false, nullptr, digest);
    ExpectCaption(setPassword, QStringLiteral("Tervax Security"));
    digest = "0123456789abcdef0123456789abcdef";
    CPassword password(nullptr, digest);
    ExpectCaption(password, QStringLiteral("Tervax Security"));
    CTervaxSettings settings;
    CPreferences preferences(nullptr, settings);
    ExpectCaption(preferences, QStringLiteral("Tervax Security"));

    ExpectCaption(*CTervaxDlg::MakeFilesPicker(&main), QStringLiteral("Open"));
    ExpectCaption(*CTervaxDlg::MakeFolderPicker(&main), QStringLiteral("Select a folder"));

    // The message box is modal: looked at while it is up, then closed.
    QString boxCaption;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        QApplication::sync();
        boxCaption = Property(*box, "_NET_WM_NAME") + QLatin1Char('|') + Property(*box, "WM_NAME");
        box->close();
    });
    CMessageBox::Show(&main, QStringLiteral("Tervax Security"), QStringLiteral("Failded to get directory"),
                      CMessageBox::Icon::Error);
    EXPECT_EQ(boxCaption, QStringLiteral("Tervax Security|Tervax Security"));
}

}  // namespace

int main(int argc, char** argv)
{
    tervax::test::IsolatedHome home;
    if (!std::getenv("DISPLAY")) {
        std::fputs("WindowCaptions: no X display; run under xvfb-run\n", stderr);
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A plain X session, even when the tests run inside a Wayland one.
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    QApplication app(argc, argv);
    CTervaxApp::SetIdentity();  // as the program names itself
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
