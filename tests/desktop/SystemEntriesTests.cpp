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
    fs::path CajaScript() const { return home.configHome() / "caja/scripts" / kScriptName; }
    fs::path NemoAction() const { return home.dataHome() / "nemo/actions/tervax-encryptdecrypt.nemo_action"; }
    // Written by earlier versions: a desktop entry offering itself for
    // every file, which made it their default opener.
    fs::path AllFilesEntry() const { return home.dataHome() / "applications/tervax-encryptdecrypt.desktop"; }
    std::vector<fs::path> ContextMenuFiles() const { return {ServiceMenu(), Script(), CajaScript(), NemoAction()}; }

    // The openers a desktop-less session finds for each type: GIO's default
    // and registered applications (what GNOME's file managers use), and
    // xdg-open's default for the type every file belongs to.
    static std::vector<std::string> Openers(const std::vector<std::string>& types)
    {
        std::vector<std::string> out;
        for (const auto& type : types) {
            std::string answer;
            runCommand(GenericDesktopEnv() + "gio mime " + type + " 2>&1", &answer);
            out.push_back(answer);
        }
        std::string answer;
        runCommand(GenericDesktopEnv() + "xdg-mime query default application/octet-stream", &answer);
        out.push_back("xdg-mime: " + answer);
        return out;
    }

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
    EXPECT_EQ(DesktopFileProblems(ServiceMenu()), "");
    EXPECT_NE(readFile(ServiceMenu()).find("Name=" + kMenuText + "\n"), std::string::npos);
    // Folders are protected too, so Dolphin offers the action on them.
    EXPECT_NE(readFile(ServiceMenu()).find("\nMimeType=application/octet-stream;inode/directory;\n"),
              std::string::npos);
    EXPECT_TRUE(Executable(ServiceMenu()));
    EXPECT_TRUE(Executable(Script()));
    EXPECT_TRUE(Executable(CajaScript()));

    // Nautilus and Caja run the script in the current folder with the
    // selected names; the program gets the full path.
    const fs::path folder = home.root() / "some folder";
    fs::create_directories(folder);
    std::string out;
    for (const fs::path& script : {Script(), CajaScript()}) {
        fs::remove(record);
        ASSERT_EQ(runCommand("cd '" + folder.string() + "' && " + ShellQuote(script.string()) + " 'my file.txt'", &out),
                  0)
            << out;
        EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-path:" + (folder / "my file.txt").string()}) << script;
    }

    // Nemo shows its action for any selection and puts each selected path
    // into the command as one shell word.
    const std::string action = readFile(NemoAction());
    EXPECT_NE(action.find("[Nemo Action]\nName=" + kMenuText + "\n"), std::string::npos) << action;
    EXPECT_NE(action.find("\nSelection=notnone\nExtensions=any;\nDependencies=" + program + ";\n"), std::string::npos)
        << action;
    const auto exec = action.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    std::string command = action.substr(exec + 6, action.find('\n', exec + 1) - exec - 6);
    const std::string item = (folder / "a \"b\" $c.txt").string();
    command.replace(command.find(" %F"), 3, " " + ShellQuote(item));
    fs::remove(record);
    ASSERT_EQ(runCommand(command, &out), 0) << command << out;
    EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-path:" + item});

    entries.ApplyContextMenu(false);
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, kVerb));
    EXPECT_EQ(RegString(Hive::ClassesRoot, "*\\shell\\OtherVerb\\command", ""), "other");
    for (const fs::path& file : ContextMenuFiles())
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(SystemEntries, ContextMenuNeverBecomesTheWayFilesOpen)
{
    const std::vector<std::string> types = {"application/octet-stream", "text/plain", "image/png",
                                            "application/x-executable", "application/vnd.sqlite3",
                                            "inode/directory"};
    const auto before = Openers(types);
    const std::string program = MakeProgram("bin/tervax");
    const std::string locked = "\"" + program + "\"-path:\"%1\"";
    RegisterLockedItemClass(".____dwl", "Tervax", locked, {}, program);
    CSystemEntries(program).ApplyContextMenu(true);
    EXPECT_EQ(Openers(types), before);
    // The only desktop entry of ours that names a type is the one for
    // locked items, which stay ours to open.
    EXPECT_EQ(FilesBelow(home.dataHome() / "applications"),
              (std::vector<std::string>{"mimeinfo.cache", "tervax-locked-item.desktop"}));
    EXPECT_NE(Openers({"application/x-tervax-locked"})[0].find(": tervax-locked-item.desktop\n"), std::string::npos);

    // An entry for every file left by an earlier version goes at the next
    // start, and plain files open as before.
    writeFile(AllFilesEntry(), "[Desktop Entry]\nType=Application\nName=x\nExec=" + program +
                                   " %F\nNoDisplay=true\nMimeType=application/octet-stream;\n");
    runCommand("update-desktop-database '" + (home.dataHome() / "applications").string() + "'");
    ASSERT_NE(Openers(types), before);
    RegisterLockedItemClass(".____dwl", "Tervax", locked, {}, program);
    EXPECT_FALSE(fs::exists(AllFilesEntry()));
    EXPECT_EQ(Openers(types), before);
}

TEST_F(SystemEntries, WithTheProgramGoneTheEntriesDoNothing)
{
    // The package removed: the user's files stay behind, and neither the
    // desktop nor the helper may run anything through them.
    const std::string program = MakeProgram("bin/tervax");
    RegisterLockedItemClass(".____dwl", "Tervax", "\"" + program + "\"-path:\"%1\"", {}, program);
    CSystemEntries entries(program);
    entries.ApplyStartAtLogon(true);
    entries.ApplyContextMenu(true);
    fs::remove(program);

    const std::string item = (home.root() / "a.____dwl").string();
    writeFile(item, "PK");
    std::string out;
    for (const fs::path& entry : {home.dataHome() / "applications/tervax-locked-item.desktop", AutostartFile()})
        EXPECT_NE(runCommand(GenericDesktopEnv() + "gio launch '" + entry.string() + "' '" + item + "' 2>&1", &out), 0)
            << entry;
    EXPECT_NE(readFile(ServiceMenu()).find("\nTryExec=" + program + "\n"), std::string::npos);
    for (const fs::path& helper : {home.dataHome() / "Kelmora/tervax-open", Script()}) {
        EXPECT_EQ(runCommand(ShellQuote(helper.string()) + " '" + item + "' 2>&1", &out), 1) << helper;
        EXPECT_EQ(out, "Tervax Security is not installed: " + program + " is missing.\n");
    }
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::exists(item));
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
    for (const fs::path& file : {AutostartFile(), Script(), CajaScript(), NemoAction(), helper}) {
        const std::string text = readFile(file);
        EXPECT_EQ(text.find("old/tervax"), std::string::npos) << file;
        EXPECT_NE(text.find("new/tervax"), std::string::npos) << file;
    }

    // Entries that are switched off stay off.
    CSystemEntries(moved).ApplyStartAtLogon(false);
    CSystemEntries(moved).ApplyContextMenu(false);
    RegisterLockedItemClass(".____dwl", "Tervax", "\"" + moved + "\"-path:\"%1\"", {}, moved);
    EXPECT_FALSE(fs::exists(AutostartFile()));
    for (const fs::path& file : ContextMenuFiles())
        EXPECT_FALSE(fs::exists(file)) << file;
}

}  // namespace
