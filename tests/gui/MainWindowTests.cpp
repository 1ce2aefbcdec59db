// The main window's command rules: Cancel, close box, Exit, the busy
// counter, visibility at start, drops and the folder picker.
#include "gui/FakeHosts.h"
#include "gui/CPreferences.h"
#include "gui/CTervaxDlg.h"
#include "support/TestEnv.h"
#include "gui/controls/CGridCtrl.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using tervax::test::FakeMainHost;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// Fixture that builds a main window against a FakeMainHost, with each desktop service replaced by
// a lambda that reads or records fixture fields; tests set pickedFiles, pickedFolder,
// notificationArea or the gnome flags before calling make, then inspect urls, registered,
// gnomeCalls and messages.
class MainWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<CTervaxDlg> make()
    {
        // The store path is set on the host before the window is constructed, so every window made
        // by one test reads and writes the same store in the temporary folder.
        host.storePath = (dir / "dataTVS.dat").string();
        auto dlg = std::make_unique<CTervaxDlg>(host);
        CTervaxDlg::Desktop desktop;
        desktop.pickFiles = [this](QWidget*) { return pickedFiles; };
        desktop.pickFolder = [this](QWidget*) { return pickedFolder; };
        desktop.openUrl = [this](const QUrl& url) { urls.push_back(url); };
        desktop.registerClass = [this](const std::string& command) { registered.push_back(command); };
        desktop.trayAvailable = [this] { return notificationArea; };
        // The real global hot key is never grabbed, so HotKeyRegistered is true here only when the
        // GNOME shortcut takes the key.
        desktop.grabHotKey = false;
        desktop.gnomeShortcutAvailable = [this] { return gnomeAvailable; };
        // Each call is logged as "on <key>" or "off <key>"; turning the shortcut on reports
        // gnomeHolds, while turning it off always reports success.
        desktop.gnomeShortcut = [this](bool on, const std::string& key) {
            gnomeCalls.push_back((on ? "on " : "off ") + key);
            return on ? gnomeHolds : true;
        };
        // SetDesktop runs before Initialize, so class registration and the start-up shortcut calls
        // already go through the fakes.
        dlg->SetDesktop(desktop);
        dlg->Initialize();
        // show comes after Initialize; on a -startup command line the window ignores it, which the
        // hidden-start tests rely on.
        dlg->show();
        return dlg;
    }
    void pressKey(QWidget* w, Qt::Key key)
    {
        // Sent synchronously and straight to the widget, so the key is handled whatever has focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    void clickClose(CTervaxDlg& dlg)
    {
        // A plain QCloseEvent stands in for a click on the window's close box.
        QCloseEvent close;
        QApplication::sendEvent(&dlg, &close);
    }

    TempDir dir;
    FakeMainHost host;
    std::vector<std::string> pickedFiles;
    std::optional<std::string> pickedFolder;
    std::vector<QUrl> urls;
    std::vector<std::string> registered;
    bool notificationArea = true;
    bool gnomeAvailable = false;
    bool gnomeHolds = true;
    std::vector<std::string> gnomeCalls;
    std::vector<QString> messages;
    // Replaces every message box for the fixture's lifetime and keeps only its text, so tests can
    // compare messages without a modal box appearing.
    CMessageBox::ScopedPresenter presenter{[this](QWidget*, const QString&, const QString& text, CMessageBox::Icon) {
        messages.push_back(text);
    }};
};

TEST_F(MainWindowTest, InitialisationRegistersTheClassAndShowsTheWindow)
{
    auto dlg = make();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Tervax Security 2.0.5724.0 - Kelmora, Inc."));
    // The registered command is the quoted program path followed directly, with no space, by
    // -path: and the quoted placeholder.
    EXPECT_EQ(registered, std::vector<std::string>{"\"/opt/tervax/tervax\"-path:\"%1\""});
    EXPECT_TRUE(dlg->HasTrayIcon());
    EXPECT_FALSE(dlg->HotKeyRegistered());
    EXPECT_EQ(dlg->Grid().GetItemText(0, 0), "Name");
    EXPECT_EQ(dlg->Grid().GetItemText(0, 2), "Path");
    const std::vector<std::pair<int, QString>> tips = {
        {CTervaxDlg::IDC_ADD_FILES, "Add files to the list "},
        {CTervaxDlg::IDC_ADD_FOLDER, "Add folder to the list "},
        {CTervaxDlg::IDC_LOCK, "Lock selected items"},
        {CTervaxDlg::IDC_UNLOCK, "Unlock selected items"},
        {CTervaxDlg::IDC_REMOVE, "Remove selected files from list "},
        {CTervaxDlg::IDC_QUIT, "Exit application "},
        {CTervaxDlg::IDC_HELP, "Launch help dialog "},
        {CTervaxDlg::IDC_PREFERENCES, "Open preferences dialog "},
    };
    // Each control must exist and carry its tooltip; the comparison is exact, including the
    // trailing space several of the tips have.
    for (const auto& [id, tip] : tips) {
        ASSERT_NE(dlg->Control(id), nullptr) << id;
        EXPECT_EQ(dlg->Control(id)->toolTip(), tip) << id;
    }
    QStringList menu;
    // Separators are recorded as "-", so the expected list also shows how the menu is grouped.
    for (auto* action : dlg->TrayMenu()->actions()) menu << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(menu, (QStringList{"Open Tervax Security", "Hide Tervax Security", "-", "Load folder", "Load files",
                                 "-", "Contents", "Web site", "-", "Exit"}));
}

TEST_F(MainWindowTest, CloseBoxHidesIntoTheTrayAndQuitterEnds)
{
    auto dlg = make();
    // With the tray on and a notification area, closing only hides the window: the program goes on
    // and can be brought up again.
    clickClose(*dlg);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_TRUE(dlg->IsVisibleAllowed());

    dlg->BringUp();
    EXPECT_TRUE(dlg->isVisible());
    // The quit button ends the program and removes the tray icon.
    static_cast<QAbstractButton*>(dlg->Control(CTervaxDlg::IDC_QUIT))->click();
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_FALSE(dlg->HasTrayIcon());
}

TEST_F(MainWindowTest, CloseBoxEndsWithoutTheTray)
{
    // The tray setting off, or on where the desktop has no notification
    // area to bring the window back from.
    for (const auto& [tray, area] : {std::pair{0, true}, std::pair{1, false}}) {
        host.tray = tray;
        notificationArea = area;
        auto dlg = make();
        clickClose(*dlg);
        EXPECT_TRUE(dlg->HasEnded()) << tray << area;
    }
}

TEST_F(MainWindowTest, EscEndsAndEnterDoesNothing)
{
    auto dlg = make();
    // Return must not trigger any default button, whereas Escape ends the program.
    pressKey(dlg.get(), Qt::Key_Return);
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_TRUE(dlg->isVisible());
    pressKey(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->HasEnded());
}

TEST_F(MainWindowTest, NothingEndsWhileAJobRuns)
{
    // busy = 1 stands for a running job: Escape, the close box and Exit are each ignored while it
    // holds, and Exit works again once busy is back to 0.
    host.busy = 1;
    host.tray = 0;
    auto dlg = make();
    pressKey(dlg.get(), Qt::Key_Escape);
    clickClose(*dlg);
    dlg->OnCommand(CTervaxDlg::ID_EXIT);
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_TRUE(dlg->isVisible());

    host.busy = 0;
    dlg->OnCommand(CTervaxDlg::ID_EXIT);
    EXPECT_TRUE(dlg->HasEnded());
}

TEST_F(MainWindowTest, LockOnManyRowsHandsEveryRequestOverInOrderWithoutHoldingTheWindow)
{
    host.tray = 0;
    auto dlg = make();
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".txt")).string());
        writeFile(paths.back(), "x");
        dlg->AddItem(paths.back());
    }
    // Grid rows are 1-based, with row 0 holding the titles, so rows 1 to 300 are the 300 items.
    dlg->Grid().SelectRows(1, 300);
    dlg->OnCommand(CTervaxDlg::IDC_LOCK);
    // A few at once, as for a few rows; the rest wait for their turn and
    // the program does not end before they have been handed over.
    EXPECT_GT(host.requests.size(), 0u);
    // Right after the command only part of the 300 requests have been handed over; the rest go out
    // as events are served.
    EXPECT_LT(host.requests.size(), paths.size());
    EXPECT_TRUE(dlg->HandingOver());
    // Exit is refused while the handover continues, just as it is while a job is busy.
    dlg->OnCommand(CTervaxDlg::ID_EXIT);
    EXPECT_FALSE(dlg->HasEnded());
    // Up to 1000 event turns are allowed for the handover to finish.
    for (int turns = 0; turns < 1000 && dlg->HandingOver(); ++turns) QApplication::processEvents();
    ASSERT_EQ(host.requests.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Requests run from the last row to the first: request 0 is paths[299] and request 299 is
        // paths[0].
        EXPECT_EQ(host.requests[i].path, paths[paths.size() - 1 - i]);  // from the last row to the first
        EXPECT_EQ(host.requests[i].direction, engine::Direction::Lock);
    }
    // Once its request has been handed over, no row shows its item as unlocked any longer.
    for (int row = 1; row <= 300; ++row) EXPECT_FALSE(dlg->Items().ItemShowsUnlocked(row));
    dlg->OnCommand(CTervaxDlg::ID_EXIT);
    EXPECT_TRUE(dlg->HasEnded());
}

TEST_F(MainWindowTest, StartupKeepsTheWindowHiddenUntilBroughtUp)
{
    // -startup keeps the window hidden: ordinary show calls do nothing, only ID_OPEN brings it up,
    // and after ID_HIDE show is ignored again.
    host.commandLine = "\"/opt/tervax/tervax\" -startup";
    auto dlg = make();
    EXPECT_FALSE(dlg->isVisible());
    dlg->show();  // any other request to show is answered by nothing
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(host.requests.empty());
    dlg->OnCommand(CTervaxDlg::ID_OPEN);
    EXPECT_TRUE(dlg->isVisible());
    dlg->OnCommand(CTervaxDlg::ID_HIDE);
    EXPECT_FALSE(dlg->isVisible());
    dlg->show();
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MainWindowTest, ALaterCopyShowsAHiddenWindowOnlyWhenNothingElseCan)
{
    host.commandLine = "\"/opt/tervax/tervax\" -startup";
    for (const bool area : {true, false}) {
        notificationArea = area;
        auto dlg = make();
        dlg->ShowForLaterCopy();
        // With a notification area the later copy leaves the window hidden; without one the window
        // is shown.
        EXPECT_EQ(dlg->isVisible(), !area);
    }
}

TEST_F(MainWindowTest, AHiddenStartStaysInSightWhereNothingWouldShowIt)
{
    // Hidden only behind a notification-area icon (the hot key is not had
    // here); otherwise the running program shows as a minimised window.
    const struct {
        const char* arguments;
        int tray;
        bool area;
        bool hidden;
    } cases[] = {
        {" -startup", 1, true, true},
        {" -startup", 1, false, false},
        {"-path:\"/data/a.txt\"", 1, true, true},
        {"-path:\"/data/a.txt\"", 1, false, false},
        {" -startup", 0, true, false},
    };
    for (const auto& c : cases) {
        // The program path and the arguments are joined as given, so the -path cases have no space
        // before their argument.
        host.commandLine = std::string("\"/opt/tervax/tervax\"") + c.arguments;
        host.tray = c.tray;
        notificationArea = c.area;
        auto dlg = make();
        EXPECT_EQ(dlg->isVisible(), !c.hidden) << c.arguments << c.tray << c.area;
        if (c.hidden) continue;
        EXPECT_TRUE(dlg->isMinimized()) << c.arguments << c.tray << c.area;
        dlg->ShowForLaterCopy();
        EXPECT_FALSE(dlg->isMinimized()) << c.arguments << c.tray << c.area;
    }
}

TEST_F(MainWindowTest, TheGnomeShortcutFollowsTheSettingsAndHoldsTheKey)
{
    using Calls = std::vector<std::string>;
    // The tray is off and the start uses -startup, so whether the window may hide depends only on
    // the GNOME shortcut holding the key.
    host.commandLine = "\"/opt/tervax/tervax\" -startup";
    host.tray = 0;
    gnomeAvailable = true;

    // Off: nothing is written, and the hot key's note points to the option.
    auto off = make();
    EXPECT_TRUE(gnomeCalls.empty());
    // With GNOME available but the shortcut setting off, the option is offered and the hot key's
    // note names it.
    EXPECT_TRUE(off->GnomeShortcutOffered());
    EXPECT_NE(off->HotKeyNote().indexOf(CPreferences::kGnomeShortcut), -1) << off->HotKeyNote().toStdString();
    EXPECT_TRUE(off->isVisible());  // nothing would bring a hidden window back

    // On: written at start with the key; GNOME holds it, so the window may hide.
    host.gnomeShortcut = true;
    host.hotKey = "Ctrl+Alt+L";
    auto on = make();
    // Turned on at start, the shortcut is written once as "on Ctrl+Alt+L"; GNOME holds it, so the
    // window stays hidden.
    EXPECT_EQ(gnomeCalls, Calls{"on Ctrl+Alt+L"});
    EXPECT_TRUE(on->HotKeyRegistered());
    EXPECT_TRUE(on->HotKeyNote().isEmpty());
    EXPECT_FALSE(on->isVisible());

    // Another key follows at once; turned off, the shortcut goes.
    gnomeCalls.clear();
    host.preferencesOk = true;
    host.trayAfterPreferences = 0;
    host.gnomeShortcutAfterPreferences = true;
    host.hotKeyAfterPreferences = "Meta+L";
    // Preferences is confirmed twice: first with a new key, logged as "on Meta+L", then with the
    // setting off, logged as "off " with an empty key, after which no key is registered.
    on->OnCommand(CTervaxDlg::IDC_PREFERENCES);
    host.gnomeShortcutAfterPreferences = false;
    on->OnCommand(CTervaxDlg::IDC_PREFERENCES);
    EXPECT_EQ(gnomeCalls, (Calls{"on Meta+L", "off "}));
    EXPECT_FALSE(on->HotKeyRegistered());

    // On with no hot key: removed at start, nothing held.
    gnomeCalls.clear();
    host.gnomeShortcut = true;
    // With the setting on but an empty hot key, the entry is removed at start and nothing is held.
    host.hotKey = "";
    auto none = make();
    EXPECT_EQ(gnomeCalls, Calls{"off "});
    EXPECT_FALSE(none->HotKeyRegistered());

    // Where GNOME's settings could not be written, Preferences says so.
    gnomeCalls.clear();
    // gnomeHolds = false makes the "on" call fail: the key is not registered, the note says GNOME
    // did not take it, and the window stays visible because nothing could bring it back.
    gnomeHolds = false;
    host.hotKey = "Ctrl+L";
    auto failed = make();
    EXPECT_FALSE(failed->HotKeyRegistered());
    EXPECT_NE(failed->HotKeyNote().indexOf("GNOME did not take"), -1);
    EXPECT_TRUE(failed->isVisible());

    // Outside a GNOME session the entry is left for GNOME's next one, and
    // holds nothing here.
    gnomeCalls.clear();
    // Without GNOME available no shortcut call is made at all, and the note does not mention
    // GNOME.
    gnomeAvailable = false;
    gnomeHolds = true;
    auto elsewhere = make();
    EXPECT_TRUE(gnomeCalls.empty());
    EXPECT_FALSE(elsewhere->HotKeyRegistered());
    EXPECT_EQ(elsewhere->HotKeyNote().indexOf("GNOME"), -1);
}

TEST_F(MainWindowTest, AForwardedHotKeyLineIsTheHotKeysAction)
{
    host.commandLine = "\"/opt/tervax/tervax\" -startup";
    auto dlg = make();
    ASSERT_FALSE(dlg->isVisible());
    writeFile(dir / "picked.txt", "x");
    pickedFiles = {(dir / "picked.txt").string()};
    // A bare program line is not a hot-key line: it is refused and the window stays hidden. The
    // line with -hotkey shows the window and adds the picked file as one row.
    EXPECT_FALSE(dlg->TakeHotKeyLine("\"/opt/tervax/tervax\""));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->TakeHotKeyLine("\"/opt/tervax/tervax\" -hotkey -activation:\"token\""));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Items().ItemCount(), 1);
}

TEST_F(MainWindowTest, PathKeyForwardsThePathAndStaysHidden)
{
    // The -path: argument is forwarded to the host as one FromDisk request and the window stays
    // hidden; an empty -path: forwards nothing.
    host.commandLine = "\"/opt/tervax/tervax\"-path:\"/data/My Files/a.txt\"";
    auto dlg = make();
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].path, "/data/My Files/a.txt");
    EXPECT_EQ(host.requests[0].direction, engine::Direction::FromDisk);

    host.requests.clear();
    host.commandLine = "\"/opt/tervax/tervax\" -path:";
    auto empty = make();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(MainWindowTest, DroppedFilesAndFoldersBecomeRows)
{
    auto dlg = make();
    QList<QUrl> dropped;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        writeFile(dir / name, "x");
        dropped << QUrl::fromLocalFile(QString::fromStdString((dir / name).string()));
    }
    std::filesystem::create_directory(dir / "folder");
    dropped << QUrl::fromLocalFile(QString::fromStdString((dir / "folder").string()));
    QMimeData data;
    data.setUrls(dropped);
    // Three files and a folder give 4 rows. The same drop is delivered a second time and adds
    // nothing, because each item is already listed.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: no drag is in progress for the application.
    QObject* window = dlg.get();
    window->event(&drop);
    EXPECT_EQ(dlg->Items().ItemCount(), 4);
    window->event(&drop);
    EXPECT_EQ(dlg->Items().ItemCount(), 4);
}

TEST_F(MainWindowTest, DropsAreTakenOnlyAsCopyOrLink)
{
    // A source told that its items were moved may delete them.
    struct Case {
        const char* name;
        Qt::DropActions offered;
        Qt::DropAction proposed;
        bool accepted;
        Qt::DropAction taken;
    };
    // A move alone is refused. When a move is proposed but copy or link is also offered, the drop
    // is taken as that other action.
    const Case cases[] = {
        {"move only", Qt::MoveAction, Qt::MoveAction, false, Qt::IgnoreAction},
        {"move proposed, copy possible", Qt::MoveAction | Qt::CopyAction, Qt::MoveAction, true, Qt::CopyAction},
        {"move proposed, link possible", Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, true, Qt::LinkAction},
        {"copy", Qt::CopyAction, Qt::CopyAction, true, Qt::CopyAction},
    };
    writeFile(dir / "dropped.txt", "x");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "dropped.txt").string()))});
    for (const Case& c : cases) {
        auto dlg = make();
        QObject* window = dlg.get();
        // The enter event and the drop are each checked, and the table expects both to be accepted
        // or both refused.
        QDragEnterEvent enter(QPoint(20, 20), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(c.proposed);
        window->event(&enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
        QDropEvent drop(QPointF(20, 20), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(c.proposed);
        window->event(&drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(drop.dropAction(), c.taken) << c.name;
        }
        EXPECT_EQ(dlg->Items().ItemCount(), c.accepted ? 1 : 0) << c.name;
    }
}

TEST_F(MainWindowTest, PickersHaveTheirCaptionsAndTheFolderPickerStartsAtTheRoot)
{
    auto dlg = make();
    // The pickers come from static builders, so their settings can be checked without opening a
    // dialog.
    const auto files = CTervaxDlg::MakeFilesPicker(dlg.get());
    EXPECT_EQ(files->windowTitle(), "Open");
    EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(files->testOption(QFileDialog::DontResolveSymlinks));

    const auto folder = CTervaxDlg::MakeFolderPicker(dlg.get());
    EXPECT_EQ(folder->windowTitle(), "Select a folder");
    // The folder picker starts at "/" and lists both the root and the home folder among its
    // places.
    EXPECT_EQ(folder->directory().absolutePath(), "/");
    const auto places = folder->sidebarUrls();
    EXPECT_TRUE(places.contains(QUrl::fromLocalFile("/")));
    EXPECT_TRUE(places.contains(QUrl::fromLocalFile(QDir::homePath())));
}

TEST_F(MainWindowTest, AddFilesAddFolderAndTheFolderPickerFailure)
{
    auto dlg = make();
    writeFile(dir / "one.txt", "x");
    writeFile(dir / "two.txt", "x");
    // Files are added in the order the picker returns them, so two.txt becomes row 1.
    pickedFiles = {(dir / "two.txt").string(), (dir / "one.txt").string()};
    dlg->OnCommand(CTervaxDlg::IDC_ADD_FILES);
    ASSERT_EQ(dlg->Items().ItemCount(), 2);
    EXPECT_EQ(dlg->Items().ItemPath(1), (dir / "two.txt").string());

    // A cancelled pick does nothing. An empty path shows one error message. A real folder adds a
    // single row, bringing the count to 3.
    pickedFolder = std::nullopt;  // cancelled
    dlg->OnCommand(CTervaxDlg::IDC_ADD_FOLDER);
    EXPECT_TRUE(messages.empty());
    pickedFolder = std::string();  // no file-system path
    dlg->OnCommand(CTervaxDlg::IDC_ADD_FOLDER);
    EXPECT_EQ(messages, std::vector<QString>{"Failded to get directory"});
    pickedFolder = dir.str();
    dlg->OnCommand(CTervaxDlg::IDC_ADD_FOLDER);
    EXPECT_EQ(dlg->Items().ItemCount(), 3);
}

TEST_F(MainWindowTest, TrayMenuLoadCommandsBringTheWindowUp)
{
    host.commandLine = "\"/opt/tervax/tervax\" -startup";
    auto dlg = make();
    // Load folder from the tray menu brings up the hidden window and adds the folder as one row;
    // Load files brings the window up again after ID_HIDE.
    pickedFolder = dir.str();
    dlg->OnCommand(CTervaxDlg::ID_LOAD_FOLDER);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Items().ItemCount(), 1);

    dlg->OnCommand(CTervaxDlg::ID_HIDE);
    dlg->OnCommand(CTervaxDlg::ID_LOAD_FILES);
    EXPECT_TRUE(dlg->isVisible());

    // Web site and Contents both go through the desktop's openUrl hook, and Contents opens a local
    // file.
    dlg->OnCommand(CTervaxDlg::ID_WEB_SITE);
    dlg->OnCommand(CTervaxDlg::ID_CONTENTS);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], QUrl("https://www.kelmora.com/"));
    EXPECT_TRUE(urls[1].isLocalFile());
}

TEST_F(MainWindowTest, PreferencesSwitchTheTrayIcon)
{
    auto dlg = make();
    host.preferencesOk = true;
    host.trayAfterPreferences = 0;
    dlg->OnCommand(CTervaxDlg::IDC_PREFERENCES);
    EXPECT_FALSE(dlg->HasTrayIcon());
    host.trayAfterPreferences = 1;
    dlg->OnCommand(CTervaxDlg::IDC_PREFERENCES);
    EXPECT_TRUE(dlg->HasTrayIcon());
}

TEST_F(MainWindowTest, ResizeStretchesTheGridAcrossTheWindow)
{
    auto dlg = make();
    // On resize the grid keeps its top and height; only x and width follow the window, with a
    // 3-pixel margin on each side, so the width is the window width minus 6.
    const int top = dlg->Grid().y();
    const int height = dlg->Grid().height();
    dlg->resize(dlg->width() + 200, dlg->height() + 50);
    QApplication::processEvents();
    EXPECT_EQ(dlg->Grid().x(), 3);
    EXPECT_EQ(dlg->Grid().width(), dlg->width() - 6);
    EXPECT_EQ(dlg->Grid().y(), top);
    EXPECT_EQ(dlg->Grid().height(), height);
    // Column 1 stays 28 wide, and column 0 takes half of the width after 36 is subtracted; for
    // example, a 644-wide window gives (644 - 36) / 2 = 304.
    EXPECT_EQ(dlg->Grid().GetColumnWidth(1), 28);
    EXPECT_EQ(dlg->Grid().GetColumnWidth(0), (dlg->width() - 36) / 2);

    // Never smaller than the template: every command stays in reach.
    const QSize least = dlg->minimumSize();
    // The minimum size is the template's 444 by 282 dialog units plus the banner height, and a
    // resize to 100 by 100 is clamped to it.
    EXPECT_EQ(least, dlg->Units().Size(444, 282) + QSize(0, dlg->Banner()->BannerHeight()));
    dlg->resize(100, 100);
    EXPECT_EQ(dlg->size(), least);
}

TEST_F(MainWindowTest, TheListSurvivesARun)
{
    // The first window saves its list to the fixture's store path; the second, built by make with
    // the same path, loads it back.
    writeFile(dir / "kept.txt", "x");
    {
        auto dlg = make();
        dlg->AddItem((dir / "kept.txt").string());
        ASSERT_TRUE(dlg->SaveStore());
    }
    auto again = make();
    ASSERT_EQ(again->Items().ItemCount(), 1);
    EXPECT_EQ(again->Items().ItemPath(1), (dir / "kept.txt").string());
}

}  // namespace
