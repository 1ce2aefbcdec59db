// Renders every window of the program to a PNG under the build folder, for
// a person to look at. Nothing is compared.
#include "gui/FakeHosts.h"
#include "gui/CTervaxDlg.h"
#include "gui/CWQDemoDlg.h"
#include "core/CTervaxSettings.h"
#include "core/SessionKey.h"
#include "gui/CPassword.h"
#include "gui/CPreferences.h"
#include "gui/CRecoverDialog.h"
#include "gui/CRecoveryKeyDialog.h"
#include "gui/CSetPassword.h"
#include "support/TestEnv.h"
#include "gui/controls/CXListCtrl.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>
#include <filesystem>

using tervax::test::FakeJobHost;
using tervax::test::FakeMainHost;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// A dark desktop palette's pictures go to a folder of their own.
QString g_look;

// Shows the widget and lets pending events run, so it is laid out and painted before the grab. The
// PNG path is TERVAX_SCREENSHOT_DIR, then a scale folder when the device pixel ratio is above 1,
// then g_look. For example, a dark run at QT_SCALE_FACTOR=2 writes
// ".../scale-2/dark/main-window.png". Both checks are EXPECTs, so a failed picture is reported and
// the windows after it are still saved.
void Save(QWidget& widget, const char* name)
{
    widget.show();
    QApplication::processEvents();
    // Scaled runs (QT_SCALE_FACTOR=2) keep their pictures apart.
    const qreal scale = widget.devicePixelRatioF();
    const QString folder = QStringLiteral(TERVAX_SCREENSHOT_DIR) +
                           (scale > 1 ? QStringLiteral("/scale-%1").arg(scale) : QString()) + g_look;
    // mkpath creates every missing level; its result is not checked, so a folder that cannot be
    // made shows up as the save below failing.
    QDir().mkpath(folder);
    const QString file = folder + "/" + name + ".png";
    const QPixmap shot = widget.grab();
    EXPECT_FALSE(shot.isNull()) << name;
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

// Builds each window on fake hosts in a temporary folder, fills it with sample rows, and saves one
// picture of it. Both tests call this, so g_look at the time of the call decides the folder.
// Locals are destroyed in reverse order, so dir outlives every window made here.
void SaveEveryWindow()
{
    TempDir dir;
    FakeMainHost host;
    host.storePath = (dir / "dataTVS.dat").string();
    CTervaxDlg main(host);
    CTervaxDlg::Desktop desktop;
    // No-op desktop hooks, so Initialize registers nothing and grabs no hot key.
    desktop.registerClass = [](const std::string&) {};
    desktop.trayAvailable = [] { return false; };  // Preferences then says so
    desktop.grabHotKey = false;
    main.SetDesktop(desktop);
    main.Initialize();
    // The files and the folder exist before AddItem, so each row names a real entry.
    writeFile(dir / "Report.txt", "x");
    writeFile(dir / "Budget 2026.ods", "x");
    writeFile(dir / "Photos.____dwl", "x");
    std::filesystem::create_directory(dir / "Letters");
    for (const char* name : {"Report.txt", "Budget 2026.ods", "Photos.____dwl", "Letters"})
        main.AddItem((dir / name).string());
    Save(main, "main-window");

    FakeJobHost jobs;
    CWQDemoDlg jobWindow(jobs, {});
    jobWindow.Shutdown();  // rows only: no job runs
    // The two jobs become rows 0 and 1 in the order added. The texts below are set by hand.
    jobWindow.AddJob(engine::JobRequest::For((dir / "Report.txt").string(), engine::Direction::Lock,
                                             engine::JobOrigin::MainWindow));
    jobWindow.AddJob(engine::JobRequest::For((dir / "Photos").string(), engine::Direction::Unlock,
                                             engine::JobOrigin::MainWindow));
    jobWindow.List().SetItemText(0, 0, "Report.txt");
    jobWindow.List().SetItemText(0, 2, "The Lock is complete");
    jobWindow.List().SetItemText(1, 0, "Photos");
    // StartProgress has to come before SetProgress; without a bar, a progress value is dropped.
    jobWindow.List().StartProgress(1, 2);
    jobWindow.List().SetProgress(1, 2, 42);
    Save(jobWindow, "job-window");

    // One empty digest is shared by the three password dialogs. The first argument picks the
    // first-run or the change form.
    std::string digest;
    CSetPassword firstRun(false, nullptr, digest);
    Save(firstRun, "set-password");
    CSetPassword change(true, nullptr, digest);
    Save(change, "change-password");
    CPassword ask(nullptr, digest);
    Save(ask, "password");

    CRecoveryKeyDialog shownKey(nullptr, "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN");
    Save(shownKey, "recovery-key");
    CTervaxSettings settings{"tervax"};
    tervax::SessionKey session;
    CRecoverDialog recover(nullptr, (dir / "Photos.____dwl").string(), settings, session);
    Save(recover, "recover");

    // Every option in sight, the notes too.
    settings.programPath = "/opt/tervax/tervax";
    CPreferences preferences(nullptr, settings, &session);
    preferences.SetTrayNote(main.TrayNote());
    // kGnomeShortcut fills the %1 of the note.
    preferences.SetHotKeyNote(QStringLiteral("This desktop offers no way for a program to hold a hot key, but GNOME "
                                             "can run the program for it: choose \"%1\".")
                                  .arg(QString::fromUtf8(CPreferences::kGnomeShortcut)));
    preferences.OfferGnomeShortcut(true);
    Save(preferences, "preferences");
}

TEST(Screenshots, EveryWindow)
{
    // Cleared here, so these pictures go to the base folder whatever ran before.
    g_look.clear();
    SaveEveryWindow();
}

TEST(Screenshots, EveryWindowUnderADarkPalette)
{
    // What qt6ct's "darker" and Breeze Dark give a program.
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    // Fusion draws with the application palette, so the colours below show.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(dark);
    // Set before SaveEveryWindow so that Save puts every picture under "/dark". It is cleared
    // right after.
    g_look = QStringLiteral("/dark");
    SaveEveryWindow();
    g_look.clear();
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(style));
}

}  // namespace
