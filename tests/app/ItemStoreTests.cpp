// The file that keeps the list between runs.
#include "app/CItemList.h"
#include "app/CItemStore.h"
#include "support/TestEnv.h"
#include "ui/controls/CGridCtrl.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace fs = std::filesystem;
using app::CItemStore;
using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// Build writes the root element even for an empty list, gives each entry's lock flag as 1 or 0,
// and puts nothing between elements.
TEST(ItemStore, WritesOneLineWithoutDeclaration)
{
    EXPECT_EQ(CItemStore::Build({}), "<FILES></FILES>");
    EXPECT_EQ(CItemStore::Build({{"/data/a.txt", true}, {"/data/b", false}}),
              "<FILES><FILE PATH=\"/data/a.txt\" LOCK=\"1\"></FILE>"
              "<FILE PATH=\"/data/b\" LOCK=\"0\"></FILE></FILES>");
}

// Names containing XML specials, quotes, control characters, UTF-8 bytes and text that already
// looks like an entity (&amp;, &#65;) must come back from Build then Parse byte for byte, not
// decoded.
TEST(ItemStore, EveryPathComesBackExactly)
{
    const std::vector<std::string> paths = {
        "/data/R&D/plan.doc", "/data/a&amp;b", "/data/x<y", "/data/say \"hi\"", "/data/it's",
        "/data/line\nbreak", "/data/tab\there", "/data/caf\xc3\xa9", "/data/&#65;",
    };
    std::vector<CItemStore::Entry> entries;
    for (const auto& p : paths) entries.push_back({p, true});
    EXPECT_EQ(CItemStore::Parse(CItemStore::Build(entries)), paths);
}

TEST(ItemStore, ReadsFilesWrittenBeforeAndWhatTheParserAccepts)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> paths;
    };
    // Parse keeps only FILE children of a FILES root, in exact letter case, and only those that
    // carry a LOCK attribute: "/a" without one is dropped, while LOCK="x" still counts. A raw
    // ampersand with no entity after it is read as a literal character. Text that fails to parse,
    // or has no FILES root, gives an empty list.
    const std::vector<Case> cases = {
        {"raw ampersand without semicolon", R"(<FILES><FILE PATH="C:\R&D\plan.doc" LOCK="1"></FILE></FILES>)",
         {R"(C:\R&D\plan.doc)"}},
        {"raw entity reference", R"(<FILES><FILE PATH="/a&amp;b" LOCK="0"></FILE></FILES>)", {"/a&b"}},
        {"declaration, line breaks, short form",
         "<?xml version=\"1.0\"?>\n<FILES>\n  <FILE PATH=\"/a\" LOCK=\"1\"/>\n  <FILE PATH=\"/b\" LOCK=\"0\"/>\n</FILES>\n",
         {"/a", "/b"}},
        {"no LOCK", R"(<FILES><FILE PATH="/a"></FILE><FILE PATH="/b" LOCK="x"></FILE></FILES>)", {"/b"}},
        {"other letter case", R"(<FILES><File PATH="/a" LOCK="1"></File></FILES>)", {}},
        {"other children skipped",
         R"(<FILES><!-- note --><OTHER PATH="/x" LOCK="1"/>text<FILE PATH="/a" LOCK="1"/></FILES>)", {"/a"}},
        {"no FILES element", R"(<LIST><FILE PATH="/a" LOCK="1"/></LIST>)", {}},
        {"does not parse", "<FILES><FILE PATH=\"/a\" LOCK=\"1\">", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CItemStore::Parse(c.bytes), c.paths) << c.name;
}

class StoreWithListTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder and a list bound to a grid. The grid is set up in
    // the constructor, so the list is ready before LoadStore fills it.
    StoreWithListTest() : list(grid, "/opt/tervax/tervax", {}) { list.SetupGrid(1, 2); }
    TempDir dir;
    CGridCtrl grid;
    app::CItemList list;
};

TEST_F(StoreWithListTest, MissingStoreGivesAnEmptyListAndIsWrittenAtTheEnd)
{
    // The store sits in a subfolder that does not exist yet, so SaveStore must create it.
    const auto store = (dir / "sub" / "dataTVS.dat").string();
    CItemStore::LoadStore(list, store);
    EXPECT_EQ(list.ItemCount(), 0);
    ASSERT_TRUE(CItemStore::SaveStore(list, store));
    EXPECT_EQ(readFile(store), "<FILES></FILES>");
}

TEST_F(StoreWithListTest, LoadDropsVanishedItemsAndMergesDuplicates)
{
    writeFile(dir / "kept.txt", "x");
    writeFile(dir / "locked.txt.____dwl", "x");
    const auto kept = (dir / "kept.txt").string();
    const auto locked = (dir / "locked.txt").string();
    const auto store = dir / "dataTVS.dat";
    // The file holds four entries: kept (locked), a path that no longer exists, a path present
    // only as its .____dwl archive, and kept again (unlocked).
    writeFile(store, "<FILES><FILE PATH=\"" + kept + "\" LOCK=\"1\"/><FILE PATH=\"" + (dir / "gone").string() +
                         "\" LOCK=\"1\"/><FILE PATH=\"" + locked + "\" LOCK=\"1\"/><FILE PATH=\"" + kept +
                         "\" LOCK=\"0\"/></FILES>");
    CItemStore::LoadStore(list, store.string());
    // Two rows remain, counted from 1. The vanished path is dropped, and the second kept entry
    // merges into the first, which keeps row 1.
    ASSERT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.ItemPath(1), kept);
    EXPECT_EQ(list.ItemPath(2), locked);

    ASSERT_TRUE(CItemStore::SaveStore(list, store.string()));
    // The saved flags are not the ones in the file: kept is written LOCK="1", while locked, given
    // LOCK="1" above, is written LOCK="0".
    EXPECT_EQ(readFile(store), "<FILES><FILE PATH=\"" + kept + "\" LOCK=\"1\"></FILE><FILE PATH=\"" + locked +
                                   "\" LOCK=\"0\"></FILE></FILES>");
}

TEST_F(StoreWithListTest, SaveReplacesTheFileWholeAndAFailureKeepsTheOldOne)
{
    writeFile(dir / "a.txt", "x");
    list.AddItem((dir / "a.txt").string());
    const auto store = dir / "dataTVS.dat";
    writeFile(store, "old contents");
    ASSERT_TRUE(CItemStore::SaveStore(list, store.string()));
    EXPECT_NE(readFile(store).find("a.txt"), std::string::npos);
    // Nothing but the store is left in its folder (no temporary files).
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // The folder holds two entries: a.txt and the store itself.
    EXPECT_EQ(entries, 2);

    // A store path below a file cannot be written: false, nothing created.
    EXPECT_FALSE(CItemStore::SaveStore(list, (dir / "a.txt" / "dataTVS.dat").string()));
    // a.txt, standing where a folder was needed, keeps its contents.
    EXPECT_EQ(readFile(dir / "a.txt"), "x");
}

}  // namespace
