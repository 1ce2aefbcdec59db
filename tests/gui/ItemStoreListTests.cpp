// The item list read from and written to its store file.
#include "gui/CItemList.h"
#include "support/TestEnv.h"
#include "gui/controls/CGridCtrl.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace fs = std::filesystem;
using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// Fixture giving each test a fresh temporary folder and an item list bound to a grid; members are
// built in declaration order, so dir and grid already exist when list takes the grid.
class StoreWithListTest : public ::testing::Test {
protected:
    // The grid is laid out with SetupGrid(1, 2) before any test loads or adds items, so every row
    // the list writes lands on a prepared grid.
    StoreWithListTest() : list(grid, "/opt/tervax/tervax", {}) { list.SetupGrid(1, 2); }
    TempDir dir;
    CGridCtrl grid;
    app::CItemList list;
};

TEST_F(StoreWithListTest, MissingStoreGivesAnEmptyListAndIsWrittenAtTheEnd)
{
    // The "sub" folder is never created, so this store does not exist: loading it leaves the list
    // empty, and SaveStore creates the missing folder and writes only the bare root element.
    const auto store = (dir / "sub" / "dataTVS.dat").string();
    list.LoadStore(store);
    EXPECT_EQ(list.ItemCount(), 0);
    ASSERT_TRUE(list.SaveStore(store));
    EXPECT_EQ(readFile(store), "<FILES></FILES>");
}

TEST_F(StoreWithListTest, LoadDropsVanishedItemsAndMergesDuplicates)
{
    // Only kept.txt exists as a plain file, and locked.txt exists only as its ".____dwl"
    // companion; "gone" exists in neither form, so the load drops it.
    writeFile(dir / "kept.txt", "x");
    writeFile(dir / "locked.txt.____dwl", "x");
    const auto kept = (dir / "kept.txt").string();
    const auto locked = (dir / "locked.txt").string();
    const auto store = dir / "dataTVS.dat";
    // kept is listed twice with different LOCK values; the load keeps one row for it, at the place
    // of its first entry.
    writeFile(store, "<FILES><FILE PATH=\"" + kept + "\" LOCK=\"1\"/><FILE PATH=\"" + (dir / "gone").string() +
                         "\" LOCK=\"1\"/><FILE PATH=\"" + locked + "\" LOCK=\"1\"/><FILE PATH=\"" + kept +
                         "\" LOCK=\"0\"/></FILES>");
    list.LoadStore(store.string());
    ASSERT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.ItemPath(1), kept);
    EXPECT_EQ(list.ItemPath(2), locked);

    ASSERT_TRUE(list.SaveStore(store.string()));
    // The save writes LOCK "1" for kept, the value of its first entry, and "0" for locked although
    // it was read as "1"; each element is written with an explicit closing tag.
    EXPECT_EQ(readFile(store), "<FILES><FILE PATH=\"" + kept + "\" LOCK=\"1\"></FILE><FILE PATH=\"" + locked +
                                   "\" LOCK=\"0\"></FILE></FILES>");
}

TEST_F(StoreWithListTest, ALongStoreInOneFolderShowsWhatEachItemIsOnDisk)
{
    // Enough items in one folder that the folder is read once for them.
    using app::ItemState;
    // Cycling over i % 4 gives 16 items of each kind among the 64 (for example i=5 is Locked, i=7
    // is Missing); Missing items are listed but never written, so expected ends with 48 entries.
    const ItemState kinds[] = {ItemState::Plain, ItemState::Locked, ItemState::Both, ItemState::Missing};
    std::string xml = "<FILES>";
    std::vector<std::pair<std::string, ItemState>> expected;
    for (int i = 0; i < 64; ++i) {
        const std::string plain = (dir / ("item" + std::to_string(i) + ".txt")).string();
        const ItemState kind = kinds[i % 4];
        if (kind == ItemState::Plain || kind == ItemState::Both) writeFile(plain, "x");
        if (kind == ItemState::Locked || kind == ItemState::Both) writeFile(plain + ".____dwl", "x");
        xml += "<FILE PATH=\"" + plain + "\" LOCK=\"1\"/>";
        if (kind != ItemState::Missing) expected.emplace_back(plain, kind);
    }
    writeFile(dir / "dataTVS.dat", xml + "</FILES>");
    list.LoadStore((dir / "dataTVS.dat").string());
    ASSERT_EQ(list.ItemCount(), static_cast<int>(expected.size()));
    for (int row = 1; row <= list.ItemCount(); ++row) {
        const auto& [plain, kind] = expected[static_cast<std::size_t>(row - 1)];
        EXPECT_EQ(list.ItemPath(row), plain);
        EXPECT_EQ(list.State(row), kind) << plain;
        EXPECT_EQ(grid.GetItemText(row, app::CItemList::kPath), plain);
        // The status image is 1 for an item present only as its locked companion, and 2 for Plain
        // and Both.
        EXPECT_EQ(grid.GetItemImage(row, app::CItemList::kStatus), kind == ItemState::Locked ? 1 : 2) << plain;
    }
    // A later add of a listed item refreshes its row.
    std::filesystem::remove(expected[0].first);
    // Adding a path that is already listed returns its existing row, 1, and rereads the disk: with
    // its plain file removed, the row turns Missing and the count stays 48.
    EXPECT_EQ(list.AddItem(expected[0].first), 1);
    EXPECT_EQ(list.State(1), ItemState::Missing);
    EXPECT_EQ(list.ItemCount(), static_cast<int>(expected.size()));
}

TEST_F(StoreWithListTest, SaveReplacesTheFileWholeAndAFailureKeepsTheOldOne)
{
    writeFile(dir / "a.txt", "x");
    list.AddItem((dir / "a.txt").string());
    const auto store = dir / "dataTVS.dat";
    writeFile(store, "old contents");
    ASSERT_TRUE(list.SaveStore(store.string()));
    EXPECT_NE(readFile(store).find("a.txt"), std::string::npos);
    // Nothing but the store is left in its folder (no temporary files).
    int entries = 0;
    // Only the store and a.txt should remain, so a count of 2 shows that no temporary file was
    // left behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);

    // A store path below a file cannot be written: false, nothing created.
    EXPECT_FALSE(list.SaveStore((dir / "a.txt" / "dataTVS.dat").string()));
    EXPECT_EQ(readFile(dir / "a.txt"), "x");
}

}  // namespace
