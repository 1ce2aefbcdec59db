// What a screen reader is told: every control a user can reach has a name,
// labels name their fields, the item list and its columns are named, and
// the main window is a window, not a dialog.
#include "gui/FakeHosts.h"
#include "gui/CPassword.h"
#include "gui/CPreferences.h"
#include "gui/CRecoverDialog.h"
#include "gui/CRecoveryKeyDialog.h"
#include "gui/CSetPassword.h"
#include "gui/CTervaxDlg.h"
#include "gui/CWQDemoDlg.h"
#include "core/CTervaxSettings.h"
#include "core/SessionKey.h"
#include "support/TestEnv.h"
#include "gui/controls/CGridCtrl.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tervax::test::FakeJobHost;
using tervax::test::FakeMainHost;
using tervax::test::TempDir;

namespace {

// Reads the Name text of the object's accessibility interface, trimmed; a missing interface or a
// name of only spaces both give an empty string, so the tests below treat them the same.
QString AccessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// Each test gets its own isolated home, temporary folder and fake main host, so no test sees
// settings or stored data left by another.
class Accessibility : public ::testing::Test {
protected:
    std::unique_ptr<CTervaxDlg> MainWindow()
    {
        // The host's store path is pointed into this test's temporary folder before the window is
        // built from the host.
        host.storePath = (dir / "dataTVS.dat").string();
        auto main = std::make_unique<CTervaxDlg>(host);
        main->SetDesktop(tervax::test::QuietDesktop(false));
        main->Initialize();
        return main;
    }

    tervax::test::IsolatedHome home;
    TempDir dir;
    FakeMainHost host;
};

TEST_F(Accessibility, EveryControlOfEveryWindowHasAName)
{
    const auto main = MainWindow();
    FakeJobHost jobs;
    CWQDemoDlg jobWindow(jobs, {});
    jobWindow.Shutdown();
    std::string digest;
    CSetPassword firstRun(false, nullptr, digest);
    CSetPassword change(true, nullptr, digest);
    CPassword ask(nullptr, digest);
    CTervaxSettings settings{"tervax"};
    tervax::SessionKey session;
    CPreferences preferences(nullptr, settings, &session);
    CRecoveryKeyDialog shownKey(nullptr, "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN");
    CRecoverDialog recover(nullptr, (dir / "Photos.____dwl").string(), settings, session);

    // Every window in this list goes through the same check in turn: shown, events processed, its
    // focusable controls checked, then hidden again before the next one.
    const std::vector<QWidget*> windows{main.get(), &jobWindow, &firstRun, &change,
                                        &ask,       &preferences, &shownKey, &recover};
    for (QWidget* window : windows) {
        // Showing the window and processing events first lets isVisibleTo report which controls
        // are actually laid out and visible.
        window->show();
        QApplication::processEvents();
        // Counting reachable controls keeps a window with no focusable controls at all from
        // passing without a single name being checked.
        int reachable = 0;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // What the keyboard can reach is what a screen reader announces.
            if (!control->isVisibleTo(window) || control->focusPolicy() == Qt::NoFocus) continue;
            ++reachable;
            // On failure the message gives the window's class, the control's class and its object
            // name, so the unnamed control can be found.
            EXPECT_FALSE(AccessibleName(control).isEmpty())
                << window->metaObject()->className() << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString();
        }
        EXPECT_GT(reachable, 0) << window->metaObject()->className();
        window->hide();
    }
}

// Each field must take the exact text of its label, trailing colon and space included, so
// rewording a label changes these expectations.
TEST_F(Accessibility, FieldsAreNamedByTheirLabels)
{
    std::string digest;
    CSetPassword change(true, nullptr, digest);
    EXPECT_EQ(AccessibleName(change.CurrentEdit()), QString::fromUtf8("Entrer le mot de passe actuel:"));
    EXPECT_EQ(AccessibleName(change.NewEdit()), QString::fromUtf8("Définir un nouveau mot de passe :"));
    EXPECT_EQ(AccessibleName(change.ConfirmEdit()), QString::fromUtf8("Entrez de nouveau pour confirmer :"));
}

TEST_F(Accessibility, MainWindowButtonsListAndColumns)
{
    const auto main = MainWindow();
    // Pairs each button id with the accessible name it must have; every one of these buttons must
    // also carry a description that is not empty.
    const struct {
        int id;
        const char* name;
    } buttons[] = {
        {CTervaxDlg::IDC_ADD_FOLDER, "Add folder to the list"},
        {CTervaxDlg::IDC_ADD_FILES, "Add files to the list"},
        {CTervaxDlg::IDC_REMOVE, "Remove selected files from list"},
        {CTervaxDlg::IDC_LOCK, "Verrouiller"},
    };
    for (const auto& b : buttons) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(main->Control(b.id));
        // ASSERT rather than EXPECT, because face is used on the next lines.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(b.name));
        EXPECT_FALSE(face->text(QAccessible::Description).isEmpty()) << b.name;
    }

    // The main window must report the Window role rather than a dialog's, and its name must be its
    // title.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(main.get());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), main->windowTitle());

    main->show();
    QApplication::processEvents();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&main->Grid());
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Protected items"));
    // Only children with the ColumnHeader role are collected, in the order the grid lists them,
    // and null children are skipped; the result must be exactly these three names in this order.
    QStringList headers;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child && child->role() == QAccessible::ColumnHeader) headers << child->text(QAccessible::Name);
    }
    EXPECT_EQ(headers, (QStringList{"Name", "Status", "Path"}));
}

}  // namespace
