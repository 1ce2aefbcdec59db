// Start with the session and the context-menu entry: the registry values
// and their desktop equivalents, switched on and off.
#include "desktop/ShellTestSupport.h"
#include "desktop/CSystemEntries.h"
#include "desktop/DesktopEntryText.h"
#include "desktop/RegisterLockedItemClass.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tervax::shell;
using namespace tervax::test;
using platform::Hive;

namespace {

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kVerb = "*\\shell\\Tervax_EncryptDecrypt";
const std::string kMenuText = "Verrouiller/D\xC3\xA9verrouiller avec Tervax Security";
// The menu text as a file name: '/' shown as U+2215.
const std::string kScriptName = "Verrouiller\xE2\x88\x95" "D\xC3\xA9verrouiller avec Tervax Security";

class SystemEntries : public ShellTestBase {
protected:
    fs::path AutostartFile() const
    {
        return home.configHome() / "autostart" / (platform::ProgramName() + ".desktop");
    }
    fs::path ServiceMenu() const { return home.dataHome() / "kio/servicemenus/tervax-encryptdecrypt.desktop"; }
    fs::path Script() const { return home.dataHome() / "nautilus/scripts" / kScriptName; }
    fs::path AllFilesEntry() const { return home.dataHome() / "applications/tervax-encryptdecrypt.desktop"; }

    static bool Executable(const fs::path& p)
    {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
    }
};

TEST_F(SystemEntries, StartAtLogonWritesAndRemovesItsEntries)
{
    const std::string program = MakeProgram("my bin/tervax");
    {
        platform::RegKey run;
        ASSERT_EQ(run.Create(Hive::LocalMachine, kRun), platform::kRegSuccess);
        run.SetString("Other", "other.exe");
    }
    CSystemEntries entries(program);

    entries.ApplyStartAtLogon(true);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Startup"), "\"" + program + "\" -startup");
    EXPECT_EQ(DesktopFileProblems(AutostartFile()), "");
    EXPECT_NE(readFile(AutostartFile()).find("\nExec=" + DesktopValue(DesktopExecArgument(program)) + " -startup\n"),
              std::string::npos);
    std::string out;
    ASSERT_EQ(runCommand("gio launch '" + AutostartFile().string() + "'", &out), 0) << out;
    EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-startup"});

    entries.ApplyStartAtLogon(false);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Startup"), std::nullopt);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Other"), "other.exe");
    EXPECT_FALSE(fs::exists(AutostartFile()));
    // Switching off twice is harmless.
    entries.ApplyStartAtLogon(false);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Other"), "other.exe");
}

TEST_F(SystemEntries, StartAtLogonWorksWithoutTheMachineWideKey)
{
    // A user without administrator rights: the machine-wide hive cannot be
    // written, the user's autostart entry is written all the same.
    fs::remove_all(home.configDir());
    writeFile(home.configDir(), "not a folder");
    platform::ResetRegistryCache();
    CSystemEntries(MakeProgram("bin/tervax")).ApplyStartAtLogon(true);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Startup"), std::nullopt);
    EXPECT_TRUE(fs::exists(AutostartFile()));
}

TEST_F(SystemEntries, ContextMenuWritesAndRemovesItsEntries)
{
    const std::string program = MakeProgram("bin/tervax");
    {
        platform::RegKey other;
        ASSERT_EQ(other.Create(Hive::ClassesRoot, "*\\shell\\OtherVerb\\command"), platform::kRegSuccess);
        other.SetString("", "other");
    }
    CSystemEntries entries(program);

    entries.ApplyContextMenu(true);
    EXPECT_EQ(RegString(Hive::ClassesRoot, kVerb, ""), kMenuText);
    EXPECT_EQ(RegString(Hive::ClassesRoot, std::string(kVerb) + "\\command", ""),
              "\"" + program + "\"-path:\"%1\"");
    for (const fs::path& file : {ServiceMenu(), AllFilesEntry()})
        EXPECT_EQ(DesktopFileProblems(file), "") << file;
    EXPECT_NE(readFile(ServiceMenu()).find("Name=" + kMenuText + "\n"), std::string::npos);
    EXPECT_NE(readFile(AllFilesEntry()).find("Name=" + kMenuText + "\n"), std::string::npos);
    EXPECT_TRUE(Executable(ServiceMenu()));
    EXPECT_TRUE(Executable(Script()));

    // Nautilus runs the script in the current folder with the selected
    // names; the program gets the full path.
    const fs::path folder = home.root() / "some folder";
    fs::create_directories(folder);
    std::string out;
    ASSERT_EQ(runCommand("cd '" + folder.string() + "' && " + ShellQuote(Script().string()) + " 'my file.txt'", &out),
              0)
        << out;
    EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-path:" + (folder / "my file.txt").string()});

    entries.ApplyContextMenu(false);
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, kVerb));
    EXPECT_EQ(RegString(Hive::ClassesRoot, "*\\shell\\OtherVerb\\command", ""), "other");
    for (const fs::path& file : {ServiceMenu(), Script(), AllFilesEntry()})
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(SystemEntries, ContextMenuIsLeftAloneOnWindows60)
{
    const std::string program = MakeProgram("bin/tervax");
    platform::SetWindows60ForTests(true);
    CSystemEntries(program).ApplyContextMenu(true);
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, kVerb));
    EXPECT_FALSE(fs::exists(ServiceMenu()));

    platform::SetWindows60ForTests(false);
    CSystemEntries(program).ApplyContextMenu(true);
    platform::SetWindows60ForTests(true);
    CSystemEntries(program).ApplyContextMenu(false);
    EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, std::string(kVerb) + "\\command"));
    EXPECT_TRUE(fs::exists(ServiceMenu()));
}

TEST_F(SystemEntries, EachStartRewritesTheEntriesThatExist)
{
    const std::string old = MakeProgram("old/tervax");
    CSystemEntries(old).ApplyStartAtLogon(true);
    CSystemEntries(old).ApplyContextMenu(true);

    const std::string moved = MakeProgram("new/tervax");
    RegisterLockedItemClass(".____dwl", "Tervax", "\"" + moved + "\"-path:\"%1\"", {}, moved);
    const fs::path helper = home.dataHome() / "Kelmora/tervax-open";
    for (const fs::path& file : {AutostartFile(), Script(), helper}) {
        const std::string text = readFile(file);
        EXPECT_EQ(text.find("old/tervax"), std::string::npos) << file;
        EXPECT_NE(text.find("new/tervax"), std::string::npos) << file;
    }

    // Entries that are switched off stay off.
    CSystemEntries(moved).ApplyStartAtLogon(false);
    CSystemEntries(moved).ApplyContextMenu(false);
    RegisterLockedItemClass(".____dwl", "Tervax", "\"" + moved + "\"-path:\"%1\"", {}, moved);
    for (const fs::path& file : {AutostartFile(), ServiceMenu(), Script(), AllFilesEntry()})
        EXPECT_FALSE(fs::exists(file)) << file;
}

}  // namespace
