// The hot key as a GNOME custom shortcut: the accelerator form, the GVariant
// text, and the entry written through the real gsettings tool into a
// private store (a key file below the test's own XDG_CONFIG_HOME, with the
// media-keys schemas compiled into a folder of the test).
#include "desktop/CDesktopIntegration.h"
#include "desktop/CSystemEntries.h"
#include "desktop/GSettingsTool.h"
#include "desktop/RegisterLockedItemClass.h"
#include "platform/XdgDirs.h"
#include "desktop/GnomeCustomShortcut.h"
#include "desktop/ShellTestSupport.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

using tervax::shell::GnomeCustomShortcut;
using tervax::shell::GSettingsTool;
using tervax::test::FilesBelow;
namespace fs = std::filesystem;

namespace {

// Accelerator turns the program's hot-key text into GTK accelerator syntax: modifiers become
// <Control>, <Alt>, <Shift> or <Super> (Meta maps to Super), letters are lowercased, and named
// keys take their keysym names, so "Ctrl+PgDown" gives "<Control>Page_Down" and "Ctrl+," gives
// "<Control>comma".
TEST(GnomeCustomShortcut, AcceleratorOfEveryKindOfHotKey)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+L", "<Control>l"},
        {"Ctrl+Alt+L", "<Control><Alt>l"},
        {"Meta+L", "<Super>l"},
        {"Shift+Meta+F9", "<Shift><Super>F9"},
        {"F12", "F12"},
        {"Ctrl+Space", "<Control>space"},
        {"Ctrl+PgDown", "<Control>Page_Down"},
        {"Ctrl+,", "<Control>comma"},
        {"Ctrl++", "<Control>plus"},
        {"Alt+7", "<Alt>7"},
    };
    for (const auto& [hotKey, accelerator] : cases)
        EXPECT_EQ(GnomeCustomShortcut::Accelerator(hotKey).value_or("(none)"), accelerator) << hotKey;
    // Empty text, a modifier with no key, an unknown modifier, a key with no GNOME name and a
    // two-chord sequence all give no value; Write relies on this to write nothing.
    for (const char* none : {"", "Ctrl+", "Hyper+L", "Ctrl+VolumeUp", "Ctrl+L, Ctrl+K"})
        EXPECT_FALSE(GnomeCustomShortcut::Accelerator(none)) << none;
}

TEST(GnomeCustomShortcut, StringArraysReadAndWritten)
{
    using List = std::vector<std::string>;
    // ParseStringArray reads the GVariant text form of a string array: the typed empty form "@as
    // []", either quote style, backslash escapes inside a string, and a trailing newline as
    // gsettings prints it.
    const std::pair<const char*, List> read[] = {
        {"@as []", {}},
        {"[]", {}},
        {"['/a/']", {"/a/"}},
        {"['/a/', '/b/']\n", {"/a/", "/b/"}},
        {"[\"it's\", 'back\\\\slash']", {"it's", "back\\slash"}},
    };
    for (const auto& [text, list] : read) {
        const auto parsed = GnomeCustomShortcut::ParseStringArray(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, list) << text;
        // Each list must survive FormatStringArray followed by ParseStringArray, so the formatter
        // escapes exactly what the parser unescapes.
        EXPECT_EQ(GnomeCustomShortcut::ParseStringArray(GnomeCustomShortcut::FormatStringArray(list)), list);
    }
    // Anything else is not understood, so the list is never written over.
    for (const char* bad : {"", "'a'", "['a'", "['a' 'b']", "['\\x41']", "[1, 2]", "['a'] x"})
        EXPECT_FALSE(GnomeCustomShortcut::ParseStringArray(bad)) << bad;
}

TEST(GnomeCustomShortcut, CommandIsOneWordForTheProgramThenTheSwitch)
{
    tervax::test::IsolatedHome home;
    const std::string program = "/opt/it's a dir/tervax";
    std::string out;
    // printf prints each shell word on a line of its own, so this output proves Command quotes the
    // path into one word, despite its spaces and apostrophe, and adds -hotkey as a second word.
    ASSERT_EQ(tervax::test::runCommand("printf '%s\\n' " + GnomeCustomShortcut::Command(program), &out), 0);
    EXPECT_EQ(out, program + "\n-hotkey\n");
}

// The real tool on a private store.
class GnomeCustomShortcutStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The media-keys schemas are copied into the test's own folder, compiled there and found
        // through GSETTINGS_SCHEMA_DIR, so the real gsettings tool runs with no system install of
        // them. The assert stops the test unless the keyfile backend is selected.
        const fs::path schemas = home.root() / "schemas";
        fs::create_directories(schemas);
        fs::copy_file(fs::path(TERVAX_SOURCE_DIR) / "tests/desktop/schemas/gnome-media-keys.gschema.xml",
                      schemas / "gnome-media-keys.gschema.xml");
        ASSERT_EQ(tervax::test::runCommand("glib-compile-schemas '" + schemas.string() + "'"), 0);
        const char* old = std::getenv("GSETTINGS_SCHEMA_DIR");
        m_oldSchemaDir = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
        ASSERT_STREQ(std::getenv("GSETTINGS_BACKEND"), "keyfile");
    }
    void TearDown() override
    {
        // Puts the variable back as it was, or removes it if it was unset before, so later tests
        // do not see this test's schema folder.
        if (m_oldSchemaDir)
            ::setenv("GSETTINGS_SCHEMA_DIR", m_oldSchemaDir->c_str(), 1);
        else
            ::unsetenv("GSETTINGS_SCHEMA_DIR");
    }
    std::string Entry(const std::string& key)
    {
        // Reads one key of the relocatable entry schema at the fixed entry path; "(unreadable)"
        // marks a failed read so a mismatch still prints a readable value.
        return tool.Get(std::string(GnomeCustomShortcut::kEntrySchema) + ":" + GnomeCustomShortcut::kEntryPath, key)
            .value_or("(unreadable)");
    }
    std::string List() { return tool.Get(GnomeCustomShortcut::kListSchema, "custom-keybindings").value_or("(unreadable)"); }
    // With the keyfile backend, every value gsettings stores ends up in this single file below the
    // isolated config home; tests scan it to prove that keys are gone.
    fs::path KeyFile() const { return home.configHome() / "glib-2.0/settings/keyfile"; }

    tervax::test::IsolatedHome home;
    GSettingsTool tool;
    std::optional<std::string> m_oldSchemaDir;
};

TEST_F(GnomeCustomShortcutStore, WrittenBesideTheUsersOwnAndRemovedAlone)
{
    // Two user entries are listed first. The program's entry must be appended after them without
    // reordering them, and Remove must give back exactly this text.
    const std::string theirs = "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/', "
                               "'/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/']";
    ASSERT_TRUE(tool.Set(GnomeCustomShortcut::kListSchema, "custom-keybindings", theirs));
    GnomeCustomShortcut shortcut(tool);
    ASSERT_TRUE(shortcut.Available());
    EXPECT_FALSE(shortcut.IsListed());

    ASSERT_TRUE(shortcut.Write("/usr/bin/tervax", "Ctrl+Alt+L"));
    EXPECT_TRUE(shortcut.IsListed());
    // The expected list is the user's text with its closing bracket cut off and the program's path
    // appended, so the writer must match gsettings's own ", " separator and single quotes.
    EXPECT_EQ(List(), theirs.substr(0, theirs.size() - 1) + ", '" + GnomeCustomShortcut::kEntryPath + "']");
    EXPECT_EQ(Entry("name"), "'Tervax Security'");
    // The command is stored as a GVariant string that holds a shell line, hence single quotes
    // around the path inside double quotes.
    EXPECT_EQ(Entry("command"), "\"'/usr/bin/tervax' -hotkey\"");
    EXPECT_EQ(Entry("binding"), "'<Control><Alt>l'");

    // Again with another key: the entry follows, listed once.
    ASSERT_TRUE(shortcut.Write("/usr/bin/tervax", "Meta+L"));
    EXPECT_EQ(Entry("binding"), "'<Super>l'");
    // Two user entries plus the program's one: a second Write replaces the binding and does not
    // list the path twice.
    EXPECT_EQ(GnomeCustomShortcut::ParseStringArray(List())->size(), 3u);

    ASSERT_TRUE(shortcut.Remove());
    EXPECT_FALSE(shortcut.IsListed());
    EXPECT_EQ(List(), theirs);
    // Not one of its keys is left in the store.
    const std::string stored = tervax::test::readFile(KeyFile());
    // Removing the entry must reset its keys out of the key file, not just empty them; any of
    // these substrings would show a leftover.
    for (const char* key : {"name=", "command=", "binding=", "-hotkey"})
        EXPECT_EQ(stored.find(key), std::string::npos) << stored;
    // Removing what is not there changes nothing.
    EXPECT_TRUE(shortcut.Remove());
    EXPECT_EQ(List(), theirs);
}

TEST_F(GnomeCustomShortcutStore, AKeyWithoutGnomeFormWritesNothing)
{
    GnomeCustomShortcut shortcut(tool);
    EXPECT_FALSE(shortcut.Write("/usr/bin/tervax", "Ctrl+VolumeUp"));
    // A refused hot key leaves the list at its typed empty default and the entry's command at its
    // empty default.
    EXPECT_EQ(List(), "@as []");
    EXPECT_EQ(Entry("command"), "''");
}

TEST_F(GnomeCustomShortcutStore, RemovedFromTheUsersFoldersLeavesNothingThatActsAndKeepsTheirs)
{
    const std::string program = (home.root() / "bin/tervax").string();
    fs::create_directories(home.root() / "bin");
    tervax::test::writeFile(home.root() / "bin/tervax", "#!/bin/sh\n");
    const std::string theirs = "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']";
    ASSERT_TRUE(tool.Set(GnomeCustomShortcut::kListSchema, "custom-keybindings", theirs));
    // The user's own files beside the program's stay.
    fs::create_directories(home.configHome() / "autostart");
    fs::create_directories(home.dataHome() / "nautilus/scripts");
    tervax::test::writeFile(home.configHome() / "autostart/other.desktop", "[Desktop Entry]\n");
    tervax::test::writeFile(home.dataHome() / "nautilus/scripts/mine", "#!/bin/sh\n");
    // The snapshot of the user's own files is taken before the program installs anything, so
    // afterwards any file missing from it must have come from the program.
    const auto before = std::pair{FilesBelow(home.configHome() / "autostart"), FilesBelow(home.dataHome())};

    tervax::shell::CSystemEntries entries(program);
    entries.ApplyStartAtLogon(true);
    entries.ApplyContextMenu(true);
    ASSERT_TRUE(entries.ApplyGnomeShortcut(true, "Ctrl+Alt+L"));
    tervax::shell::CDesktopIntegration(program, "tervax")
        .WriteLockedItemType(".____dwl", tervax::shell::kLockedItemClass, "locked", true);
    ASSERT_NE(FilesBelow(home.dataHome()), before.second);
    ASSERT_TRUE(GnomeCustomShortcut(tool).IsListed());

    // One call must undo the logon autostart entry, the context-menu script, the GNOME shortcut
    // and the locked-item type together.
    EXPECT_TRUE(entries.RemoveFromUserFolders(platform::ProgramName()));
    EXPECT_EQ(FilesBelow(home.configHome() / "autostart"), before.first);
    // What the desktop tools keep of their own (caches) may stay; no file of the program does.
    for (const std::string& file : FilesBelow(home.dataHome())) {
        // mime/packages/ is not skipped because the program's own type definition lives there; the
        // rest of mime/ and the applications cache may remain.
        if (file.rfind("mime/", 0) == 0 && file.rfind("mime/packages/", 0) != 0) continue;
        if (file == "applications/mimeinfo.cache") continue;
        EXPECT_NE(std::find(before.second.begin(), before.second.end(), file), before.second.end()) << file;
    }
    EXPECT_EQ(List(), theirs);
    EXPECT_EQ(Entry("command"), "''");
}

// A store that answers with what it is given, and records the writes.
class FakeStore : public tervax::shell::IGSettings {
public:
    // Schemas exist only once a test inserts them. Values live in one map keyed "schema key", and
    // each Set is logged so a test can check which keys were written.
    bool HasSchema(const std::string& schema) override { return schemas.count(schema) != 0; }
    std::optional<std::string> Get(const std::string& schema, const std::string& key) override
    {
        const auto found = values.find(schema + " " + key);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    bool Set(const std::string& schema, const std::string& key, const std::string& value) override
    {
        writes.push_back(schema + " " + key);
        values[schema + " " + key] = value;
        return true;
    }
    bool Reset(const std::string& schema, const std::string& key) override
    {
        values.erase(schema + " " + key);
        return true;
    }
    std::set<std::string> schemas;
    std::map<std::string, std::string> values;
    std::vector<std::string> writes;
};

TEST(GnomeCustomShortcut, AListItCannotReadIsNeverWrittenOver)
{
    const std::string listKey = std::string(GnomeCustomShortcut::kListSchema) + " custom-keybindings";
    // Two cases the code cannot read: no value for the list key, and a value that is not an array
    // of strings. In both, Write and Remove must fail and never Set the list, so a list it cannot
    // parse is never replaced.
    for (const std::optional<std::string>& list : {std::optional<std::string>(), std::optional<std::string>("[1]")}) {
        FakeStore store;
        if (list)
            store.values[listKey] = *list;
        GnomeCustomShortcut shortcut(store);
        EXPECT_FALSE(shortcut.Write("/usr/bin/tervax", "Ctrl+L"));
        EXPECT_FALSE(shortcut.Remove());
        for (const std::string& write : store.writes)
            EXPECT_NE(write, listKey);
    }
}

TEST(GnomeCustomShortcut, OnlyAGnomeSessionReadsTheShortcut)
{
    // The accepted texts are colon-separated names where one name is exactly GNOME; a longer name
    // such as GNOMEISH, an empty text and null are all rejected.
    for (const char* gnome : {"GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME", "GNOME-Flashback:GNOME"})
        EXPECT_TRUE(GnomeCustomShortcut::GnomeSession(gnome)) << gnome;
    for (const char* other : {"KDE", "XFCE", "", "GNOMEISH", "X-Cinnamon"})
        EXPECT_FALSE(GnomeCustomShortcut::GnomeSession(other)) << other;
    EXPECT_FALSE(GnomeCustomShortcut::GnomeSession(nullptr));
}

TEST(GnomeCustomShortcut, AvailableOnlyWithBothSchemas)
{
    FakeStore store;
    GnomeCustomShortcut shortcut(store);
    // Available needs both the list schema and the entry schema; either one alone is not enough.
    EXPECT_FALSE(shortcut.Available());
    store.schemas.insert(GnomeCustomShortcut::kListSchema);
    EXPECT_FALSE(shortcut.Available());
    store.schemas.insert(GnomeCustomShortcut::kEntrySchema);
    EXPECT_TRUE(shortcut.Available());
}

}  // namespace
