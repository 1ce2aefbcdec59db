/*
 * Tests how CTervaxSettings reads and writes its values under the Settings key of the platform
 * registry, with hive files in an isolated home. A start, ExchangeSettings(true), reads values of
 * the right type, leaves members alone otherwise, and writes only the store and program paths. An
 * exit writes the user settings but never the archive password. The hot key and GNOME shortcut are
 * written only when changed or once read.
 */
#include "core/CPJRegistry.h"
#include "core/CTervaxSettings.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace platform;
using tervax::test::IsolatedHome;
using tervax::test::readFile;
using tervax::test::writeFile;

const std::string kKey = "software\\Kelmora\\tervax\\Settings";

class SettingsTest : public ::testing::Test {
protected:
    // Each test starts and ends with a cleared registry cache. TearDown also clears
    // SetWindows60ForTests, so a test that fails before clearing it does not affect the next one.
    void SetUp() override { ResetRegistryCache(); }
    void TearDown() override
    {
        SetWindows60ForTests(false);
        ResetRegistryCache();
    }

    // Returns the failed open status, or else the query status, so a missing key and a missing
    // value can both be checked.
    static long Query(Hive hive, const std::string& name, RegValue& value)
    {
        RegKey key;
        long status = key.Open(hive, kKey);
        return status == kRegSuccess ? key.QueryValue(name, value) : status;
    }
    // An ASSERT here returns only from this helper, so the test itself keeps running after a
    // failed write.
    static void Set(const std::string& name, const std::string& text)
    {
        RegKey key;
        ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
        ASSERT_EQ(key.SetString(name, text), kRegSuccess);
    }
    static void Set(const std::string& name, std::uint32_t dword)
    {
        RegKey key;
        ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
        ASSERT_EQ(key.SetDword(name, dword), kRegSuccess);
    }

    // As a member, the isolated home lasts from the construction of each test to its destruction.
    IsolatedHome home;
};

TEST_F(SettingsTest, FirstStartKeepsDefaultsAndWritesStoreAndProgramPaths)
{
    CTervaxSettings s;
    s.ExchangeSettings(true);
    EXPECT_EQ(s.passwordDigest, "");
    EXPECT_EQ(s.newFile, 0);
    EXPECT_EQ(s.contextMenu, 0);
    EXPECT_EQ(s.tray, 1);
    EXPECT_EQ(s.startup, 0);
    // Without a stored value, the archive password is the built-in default.
    EXPECT_EQ(s.archivePassword, "Rxpe4083QWZN71ku905HTB6");
    EXPECT_EQ(s.storePath, home.dataHome().string() + "/Kelmora/dataTVS.dat");
    EXPECT_EQ(s.programPath, ProgramPath());

    RegValue v;
    ASSERT_EQ(Query(Hive::CurrentUser, "XmlStoragePath", v), kRegSuccess);
    EXPECT_EQ(v.text, s.storePath);
    // PathExe is written to both the machine hive and the user hive, as a string.
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        ASSERT_EQ(Query(hive, "PathExe", v), kRegSuccess);
        EXPECT_EQ(v.type, RegType::String);
        EXPECT_EQ(v.text, ProgramPath());
    }
    // Nothing but those two values is written at start.
    RegKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kKey), kRegSuccess);
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"PathExe", "XmlStoragePath"}));
    // The default archive password must not appear anywhere in the user hive file.
    EXPECT_EQ(readFile(HiveFilePath(Hive::CurrentUser)).find("Rxpe4083"), std::string::npos);
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeOrMissingLeaveMembersUnchanged)
{
    // Each value is stored with the other type. Reading ignores such a value, and the member keeps
    // what it held before.
    Set("Password", 1234u);             // should be REG_SZ
    Set("NewFile", "1");                // should be REG_DWORD
    Set("ContextMenu", 1u);
    Set("Tray", "0");
    Set("XmlStoragePath", 7u);
    Set("ArchivePassword", 99u);
    CTervaxSettings s;
    s.passwordDigest = "kept";
    s.ExchangeSettings(true);
    EXPECT_EQ(s.passwordDigest, "kept");
    EXPECT_EQ(s.newFile, 0);
    // ContextMenu was stored with the right type, so it is read.
    EXPECT_EQ(s.contextMenu, 1);
    EXPECT_EQ(s.tray, 1);
    EXPECT_EQ(s.startup, 0);
    EXPECT_EQ(s.archivePassword, CTervaxSettings::kDefaultArchivePassword);
    // The store path was still empty, so it got its default.
    EXPECT_EQ(s.storePath, CTervaxSettings::DefaultStorePath());
}

TEST_F(SettingsTest, ExitWritesEverySettingAndAStartReadsThemBack)
{
    CTervaxSettings written;
    written.passwordDigest = "5f933566e6a228758725650790720349";
    written.newFile = 1;
    written.contextMenu = 1;
    written.tray = 0;
    written.startup = 1;
    written.storePath = "/home/u/My Data/list.dat";
    // programPath is not written on exit; a start sets it from ProgramPath regardless.
    written.programPath = "/not/written";
    written.archivePassword = "secret-not-to-store";
    written.ExchangeSettings(false);

    RegKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kKey), kRegSuccess);
    // Exactly these six names are written. PathExe is missing because only a start writes it, and
    // the archive password is never stored.
    EXPECT_EQ(key.ValueNames(),
              (std::vector<std::string>{"ContextMenu", "NewFile", "Password", "Startup", "Tray", "XmlStoragePath"}));
    EXPECT_EQ(readFile(HiveFilePath(Hive::CurrentUser)).find("secret"), std::string::npos);

    ResetRegistryCache();
    CTervaxSettings read;
    read.ExchangeSettings(true);
    EXPECT_EQ(read.passwordDigest, written.passwordDigest);
    EXPECT_EQ(read.newFile, 1);
    EXPECT_EQ(read.contextMenu, 1);
    EXPECT_EQ(read.tray, 0);
    EXPECT_EQ(read.startup, 1);
    EXPECT_EQ(read.storePath, "/home/u/My Data/list.dat");
    EXPECT_EQ(read.programPath, ProgramPath());
    EXPECT_EQ(read.archivePassword, CTervaxSettings::kDefaultArchivePassword);
}

TEST_F(SettingsTest, HotKeyIsWrittenOnlyOnceChangedAndNoneIsKept)
{
    const struct {
        const char* key;
        bool written;
    } cases[] = {{"Ctrl+L", false}, {"Ctrl+Alt+L", true}, {"", true}};
    for (const auto& c : cases) {
        ResetRegistryCache();
        // Removing the config folder before each case keeps values from the previous case out of
        // the store.
        fs::remove_all(home.configHome() / "Kelmora");
        CTervaxSettings written;
        written.hotKey = c.key;
        written.ExchangeSettings(false);
        RegValue v;
        EXPECT_EQ(Query(Hive::CurrentUser, "HotKey", v) == kRegSuccess, c.written) << c.key;

        ResetRegistryCache();
        CTervaxSettings read;
        read.ExchangeSettings(true);
        EXPECT_EQ(read.hotKey, c.key);
        // Read once, it is written back even when it is the default again.
        read.hotKey = CTervaxSettings::kDefaultHotKey;
        read.ExchangeSettings(false);
        EXPECT_EQ(Query(Hive::CurrentUser, "HotKey", v) == kRegSuccess, c.written) << c.key;
    }
}

TEST_F(SettingsTest, GnomeShortcutIsWrittenOnlyOnceSwitchedOn)
{
    for (const int on : {0, 1}) {
        ResetRegistryCache();
        fs::remove_all(home.configHome() / "Kelmora");
        CTervaxSettings written;
        written.gnomeShortcut = on;
        written.ExchangeSettings(false);
        RegValue v;
        // Off (0) is not written on a first exit; on (1) is.
        EXPECT_EQ(Query(Hive::CurrentUser, "GnomeShortcut", v) == kRegSuccess, on == 1);

        ResetRegistryCache();
        CTervaxSettings read;
        read.ExchangeSettings(true);
        EXPECT_EQ(read.gnomeShortcut, on);
        // Switched off again, the 0 is written over the 1.
        read.gnomeShortcut = 0;
        read.ExchangeSettings(false);
        ResetRegistryCache();
        // After switching on and then off, the value remains and now holds 0.
        EXPECT_EQ(Query(Hive::CurrentUser, "GnomeShortcut", v) == kRegSuccess, on == 1);
        if (on) {
            EXPECT_EQ(v.dword, 0u);
        }
    }
}

TEST_F(SettingsTest, ArchivePasswordIsReadWhenSetOnPurpose)
{
    Set("ArchivePassword", "Another-Key 1");
    CTervaxSettings s;
    s.ExchangeSettings(true);
    EXPECT_EQ(s.archivePassword, "Another-Key 1");

    // An empty value would leave archives without their password.
    Set("ArchivePassword", "");
    CTervaxSettings empty;
    empty.ExchangeSettings(true);
    EXPECT_EQ(empty.archivePassword, CTervaxSettings::kDefaultArchivePassword);
}

TEST_F(SettingsTest, MachineWideProgramPathIsSkippedOrFailsQuietly)
{
    // With the flag set, the machine hive file is never created, while the user's PathExe is still
    // written.
    SetWindows60ForTests(true);
    CTervaxSettings flagged;
    EXPECT_TRUE(flagged.windows60);
    flagged.ExchangeSettings(true);
    EXPECT_FALSE(fs::exists(HiveFilePath(Hive::LocalMachine)));
    RegValue v;
    EXPECT_EQ(Query(Hive::CurrentUser, "PathExe", v), kRegSuccess);
    SetWindows60ForTests(false);

    // Not allowed to write the machine hive: the user's copy is still written.
    fs::remove(HiveFilePath(Hive::CurrentUser));
    writeFile(home.root() / "file", "");
    // XDG_CONFIG_DIRS now names a plain file, so the machine hive cannot be written. That failure
    // stays quiet, and only the user hive gets PathExe.
    setenv("XDG_CONFIG_DIRS", (home.root() / "file").c_str(), 1);
    CTervaxSettings denied;
    denied.ExchangeSettings(true);
    EXPECT_EQ(Query(Hive::LocalMachine, "PathExe", v), kRegNotFound);
    ASSERT_EQ(Query(Hive::CurrentUser, "PathExe", v), kRegSuccess);
    EXPECT_EQ(v.text, ProgramPath());
}

TEST_F(SettingsTest, AStoredStorePathIsNotRewrittenAndProgramNameChoosesTheKey)
{
    Set("XmlStoragePath", "/kept/dataTVS.dat");
    // The constructor argument is the program name that forms the key path. "othername" gets its
    // own key, without the stored path, so it falls back to the default.
    CTervaxSettings s("tervax");
    s.ExchangeSettings(true);
    EXPECT_EQ(s.storePath, "/kept/dataTVS.dat");

    CTervaxSettings other("othername");
    other.ExchangeSettings(true);
    EXPECT_EQ(other.storePath, CTervaxSettings::DefaultStorePath());
    RegKey key;
    EXPECT_EQ(key.Open(Hive::CurrentUser, "software\\Kelmora\\othername\\Settings"), kRegSuccess);
}

TEST_F(SettingsTest, RegistryAccessFallsBackOnTheProgramKey)
{
    {
        CPJRegistry reg("Kelmora", "tervax", false);
        // A section name with a line break is refused, and later values go to the program key
        // itself rather than to a subkey.
        EXPECT_NE(reg.SetSection("bad\nname"), kRegSuccess);
        std::int32_t tray = 0;
        EXPECT_EQ(reg.ExchangeInt("Tray", tray), kRegSuccess);
    }
    RegKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, "software\\Kelmora\\tervax"), kRegSuccess);
    RegValue v;
    ASSERT_EQ(key.QueryValue("Tray", v), kRegSuccess);
    EXPECT_EQ(v.type, RegType::Dword);

    // Reading a missing value returns kRegNotFound and leaves the variable at 5.
    CPJRegistry reading("Kelmora", "tervax", true);
    reading.SetSection("Settings");
    std::int32_t value = 5;
    EXPECT_EQ(reading.ExchangeInt("Missing", value), kRegNotFound);
    EXPECT_EQ(value, 5);
}

}  // namespace
