// The protected-item list on real files and archives.
#include "gui/CItemList.h"
#include "engine/Locker.h"
#include "support/TestEnv.h"
#include "gui/controls/CGridCtrl.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace fs = std::filesystem;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// Image indices handed to SetupGrid and the icon every path gets from the iconIndex hook; distinct
// values let column 0 show whether the shell icon or a state image was used.
constexpr int kLocked = 100;
constexpr int kUnlocked = 101;
constexpr int kShellIcon = 7;

class ItemListTest : public ::testing::Test {
protected:
    // The hooks record requests and opened folders instead of acting; only holdArchive reaches the
    // real Locker. SetupGrid runs before any AddItem.
    ItemListTest()
    {
        app::CItemList::Hooks hooks;
        hooks.request = [this](const engine::JobRequest& r) { requests.push_back(r); };
        hooks.holdArchive = [](const std::string& a) { engine::Locker::Instance().Hold(a); };
        hooks.openFolder = [this](const std::string& f) { opened.push_back(f); };
        hooks.iconIndex = [](const std::string&) { return kShellIcon; };
        list = std::make_unique<app::CItemList>(grid, "/opt/tervax/tervax", hooks);
        list->SetupGrid(kLocked, kUnlocked);
    }
    // The Locker is a singleton that outlives each test, so its holds are cleared here to keep
    // tests independent.
    ~ItemListTest() override { engine::Locker::Instance().Clear(); }

    std::string file(const std::string& name, const std::string& bytes = "data")
    {
        const auto p = dir / name;
        writeFile(p, bytes);
        return p.string();
    }
    // Rows are numbered from 1, as AddItem returns 1 for the first item.
    void select(int first, int last) { grid.SelectRows(first, last); }

    TempDir dir;
    CGridCtrl grid;
    std::unique_ptr<app::CItemList> list;
    std::vector<engine::JobRequest> requests;
    std::vector<std::string> opened;
};

// Column 0 holds the name and shell icon, column 1 the state image, column 2 the full path.
TEST_F(ItemListTest, PlainItemGetsItsShellIconAndTheUnlockedImage)
{
    const auto path = file("Report.txt");
    EXPECT_EQ(list->AddItem(path), 1);
    EXPECT_EQ(grid.GetItemText(1, 0), "Report.txt");
    EXPECT_EQ(grid.GetItemText(1, 2), path);
    EXPECT_EQ(grid.GetItemImage(1, 0), kShellIcon);
    EXPECT_EQ(grid.GetItemImage(1, 1), kUnlocked);
    EXPECT_TRUE(list->ItemShowsUnlocked(1));
    EXPECT_EQ(list->State(1), app::ItemState::Plain);
}

// The ".____dwl" suffix is cut: the row shows "Secret" with its plain path, column 0 carries the
// locked image instead of the shell icon, and the archive is held through holdArchive.
TEST_F(ItemListTest, ArchiveOnlyIsListedLockedUnderItsPlainNameAndHeld)
{
    const auto archive = file("Secret.____dwl");
    const auto plain = (dir / "Secret").string();
    EXPECT_EQ(list->AddItem(archive), 1);
    EXPECT_EQ(grid.GetItemText(1, 0), "Secret");
    EXPECT_EQ(grid.GetItemText(1, 2), plain);
    EXPECT_EQ(grid.GetItemImage(1, 0), kLocked);
    EXPECT_EQ(grid.GetItemImage(1, 1), kLocked);
    EXPECT_EQ(list->State(1), app::ItemState::Locked);
    EXPECT_FALSE(list->ItemShowsUnlocked(1));
    EXPECT_TRUE(engine::Locker::Instance().IsHeld(archive));
    // Another holder is kept out while the program holds it.
    platform::FileLock other;
    EXPECT_FALSE(other.HoldExisting(archive));
}

// Items are keyed by the exact path string: "report.txt" and "REPORT.txt" are rows 1 and 2, and
// adding "report.txt" again returns row 1 and refreshes it.
TEST_F(ItemListTest, SamePathRefreshesItsRowAndLetterCaseMakesTwoItems)
{
    const auto lower = file("report.txt");
    const auto upper = file("REPORT.txt");
    EXPECT_EQ(list->AddItem(lower), 1);
    EXPECT_EQ(list->AddItem(upper), 2);
    EXPECT_EQ(list->AddItem(lower), 1);
    EXPECT_EQ(list->ItemCount(), 2);

    // The item was locked meanwhile: the refreshed row says so.
    fs::rename(lower, lower + ".____dwl");
    EXPECT_EQ(list->AddItem(lower), 1);
    EXPECT_EQ(grid.GetItemImage(1, 1), kLocked);
    EXPECT_EQ(list->ItemCount(), 2);
}

// The state comes from which of plain file and archive exist: both gives Both, archive only
// Locked, neither Missing. A missing item keeps its last image: false after the Locked step, true
// after the Plain step. The row stays 1 throughout, so a listed item that vanished is refreshed,
// not refused.
TEST_F(ItemListTest, TheModelFollowsTheDiskAndAMissingItemKeepsWhatItShowed)
{
    const auto plain = file("doc.txt");
    const auto archive = plain + ".____dwl";
    ASSERT_EQ(list->AddItem(plain), 1);
    struct Step { const char* what; bool item; bool locked; app::ItemState state; bool showsUnlocked; };
    const Step steps[] = {
        {"both on disk", true, true, app::ItemState::Both, true},
        {"locked", false, true, app::ItemState::Locked, false},
        {"gone", false, false, app::ItemState::Missing, false},
        {"plain again", true, false, app::ItemState::Plain, true},
        {"gone again", false, false, app::ItemState::Missing, true},
    };
    for (const auto& step : steps) {
        fs::remove(plain);
        fs::remove(archive);
        if (step.item) writeFile(plain, "data");
        if (step.locked) writeFile(archive, "zip");
        EXPECT_EQ(list->AddItem(plain), 1) << step.what;
        EXPECT_EQ(list->State(1), step.state) << step.what;
        EXPECT_EQ(list->ItemShowsUnlocked(1), step.showsUnlocked) << step.what;
        EXPECT_EQ(grid.GetItemImage(1, 1), step.showsUnlocked ? kUnlocked : kLocked) << step.what;
    }
    EXPECT_EQ(list->ItemCount(), 1);
}

// An unlisted missing path, an empty path and a bare suffix all return -1 and add no row.
TEST_F(ItemListTest, MissingItemsAndEmptyPathsAddNothing)
{
    EXPECT_EQ(list->AddItem((dir / "gone").string()), -1);
    EXPECT_EQ(list->AddItem(""), -1);
    EXPECT_EQ(list->AddItem(".____dwl"), -1);
    EXPECT_EQ(list->ItemCount(), 0);
}

// The name is what follows the last slash, so a trailing slash leaves it empty.
TEST_F(ItemListTest, FolderWithTrailingSlashGetsAnEmptyName)
{
    fs::create_directory(dir / "Photos");
    const auto withSlash = (dir / "Photos").string() + "/";
    EXPECT_EQ(list->AddItem(withSlash), 1);
    EXPECT_EQ(grid.GetItemText(1, 0), "");
}

// Only rows go; the files stay, and the remaining item moves up to row 1.
TEST_F(ItemListTest, RemoveSelectedLeavesTheDiskAlone)
{
    const auto a = file("a.txt");
    const auto b = file("b.txt");
    const auto c = file("c.txt");
    list->AddItem(a);
    list->AddItem(b);
    list->AddItem(c);
    select(1, 2);
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1, 2}));
    list->RemoveSelected();
    ASSERT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(list->ItemPath(1), c);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

// Requests are built from the last selected row up, so b comes before a; the row's image turns
// locked as soon as the request is made, before any job runs.
TEST_F(ItemListTest, LockSelectedBuildsLockCommandsFromTheLastRowUp)
{
    const auto a = file("a.txt");
    const auto b = file("b b.txt");
    list->AddItem(a);
    list->AddItem(b);
    select(1, 2);
    list->LockSelected();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, b);
    EXPECT_EQ(requests[1].path, a);
    for (const auto& request : requests) {
        EXPECT_EQ(request.direction, engine::Direction::Lock);
        EXPECT_EQ(request.origin, engine::JobOrigin::MainWindow);
    }
    EXPECT_EQ(grid.GetItemImage(1, 1), kLocked);
}

// A vanished item still shows locked, but no request is recorded.
TEST_F(ItemListTest, LockOfAVanishedItemShowsLockedButStartsNoJob)
{
    const auto a = file("a.txt");
    list->AddItem(a);
    fs::remove(a);
    select(1, 1);
    list->LockSelected();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(grid.GetItemImage(1, 1), kLocked);
}

// A plain folder that exists is opened through the openFolder hook instead of being unlocked.
TEST_F(ItemListTest, UnlockOfOneExistingFolderOpensItAndStartsNoJob)
{
    fs::create_directory(dir / "Photos");
    const auto folder = (dir / "Photos").string();
    list->AddItem(folder);
    select(1, 1);
    list->UnlockSelected();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(opened, std::vector<std::string>{folder});
}

// The request names the plain path, "doc.txt", not the archive, and the row turns to the unlocked
// image at once.
TEST_F(ItemListTest, UnlockOfALockedItemBuildsTheUnlockCommand)
{
    const auto archive = file("doc.txt.____dwl");
    list->AddItem(archive);
    select(1, 1);
    list->UnlockSelected();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, (dir / "doc.txt").string());
    EXPECT_EQ(requests[0].direction, engine::Direction::Unlock);
    EXPECT_EQ(grid.GetItemImage(1, 1), kUnlocked);
}

// The name carries a quote and option-like words; RequestLock returns true and both `path` and
// `paths.plain` keep the name whole.
TEST_F(ItemListTest, APathWithADoubleQuoteIsRequestedWhole)
{
    // Requests travel typed, so no character of a name is special.
    const auto quoted = file("say \"hi\" -show -path:x.txt");
    EXPECT_EQ(list->AddItem(quoted), 1);
    EXPECT_TRUE(list->RequestLock(quoted));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, quoted);
    EXPECT_EQ(requests[0].paths.plain, quoted);
    EXPECT_EQ(requests[0].direction, engine::Direction::Lock);
}

}  // namespace
