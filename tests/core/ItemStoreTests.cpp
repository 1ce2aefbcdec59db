// The file that keeps the list between runs.
#include "core/CItemStore.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace fs = std::filesystem;
using app::CItemStore;
using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

TEST(ItemStore, WritesOneLineWithoutDeclaration)
{
    // Build writes the whole store on one line with no XML declaration; each entry becomes a FILE
    // element whose LOCK is 1 for true and 0 for false, and an empty list still gives the FILES
    // pair.
    EXPECT_EQ(CItemStore::Build({}), "<FILES></FILES>");
    EXPECT_EQ(CItemStore::Build({{"/data/a.txt", true}, {"/data/b", false}}),
              "<FILES><FILE PATH=\"/data/a.txt\" LOCK=\"1\"></FILE>"
              "<FILE PATH=\"/data/b\" LOCK=\"0\"></FILE></FILES>");
}

TEST(ItemStore, EveryPathComesBackExactly)
{
    // The paths hold the characters XML must escape, text that already looks like an entity, and
    // control characters; Build then Parse must give each one back byte for byte, so Build has to
    // escape whatever Parse unescapes.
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
    // Parse is lenient with older files: a bare & with no semicolon is kept literally while &amp;
    // is decoded, an entry without LOCK is dropped but a LOCK other than 0 or 1 still counts,
    // element names match case-sensitively, and input that fails to parse or lacks FILES gives an
    // empty list rather than an error.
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

}  // namespace
