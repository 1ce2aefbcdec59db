// The locked-item class: registry keys, the MIME type and the desktop entry
// that opens a locked item with the program, checked with the desktop's
// own tools.
#include "desktop/ShellTestSupport.h"
#include "desktop/CDesktopIntegration.h"
#include "desktop/CSystemEntries.h"
#include "desktop/DesktopEntryText.h"
#include "desktop/RegisterLockedItemClass.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tervax::shell;
using namespace tervax::test;
using platform::Hive;

namespace {

// The locked-item suffix and class name used by every registration here; the registry keys checked
// below are named after them.
constexpr const char* kSuffix = ".____dwl";
constexpr const char* kClass = "Tervax";

std::string ShellCommandFor(const std::string& program)
{
    // The UnLock verb's command line as the registry stores it: the quoted program, then -path:
    // and the quoted %1 placeholder for the item.
    return "\"" + program + "\"-path:\"%1\"";
}

class ShellRegistration : public ShellTestBase {
protected:
    // Registers the class for the program; each message the registration shows is collected when a
    // vector is given and dropped otherwise.
    void Register(const std::string& program, std::vector<std::string>* messages = nullptr)
    {
        RegisterLockedItemClass(kSuffix, kClass, ShellCommandFor(program),
                                [messages](const std::string& text) {
                                    if (messages)
                                        messages->push_back(text);
                                },
                                program);
    }

    std::string EntryPath() const
    {
        // Where the locked-item desktop entry is expected inside the user's data folder.
        return (home.dataHome() / "applications" / "tervax-locked-item.desktop").string();
    }
};

TEST(DesktopEntryText, ExecArgumentsAreQuotedOnlyWhenNeeded)
{
    // DesktopExecArgument quotes an argument only if it contains a space or a character that is
    // special in an Exec line. Inside quotes it backslash-escapes ", $, ` and \. It doubles % even
    // when unquoted, since % starts a field code, and it quotes the empty string so it stays an
    // argument.
    const struct {
        std::string in, out;
    } cases[] = {
        {"/usr/bin/tervax", "/usr/bin/tervax"},
        {"/opt/my apps/tervax", "\"/opt/my apps/tervax\""},
        {"/a\"b/$x/`c`/d\\e", "\"/a\\\"b/\\$x/\\`c\\`/d\\\\e\""},
        {"/100%/tervax", "/100%%/tervax"},
        {"/it's (new)/t", "\"/it's (new)/t\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.in), c.out) << c.in;
    // DesktopValue escapes backslash, newline and tab as key-file values require, and XmlText
    // escapes all five XML special characters.
    EXPECT_EQ(DesktopValue("a\\b\nc\td"), "a\\\\b\\nc\\td");
    EXPECT_EQ(XmlText("<a & 'b'>\""), "&lt;a &amp; &apos;b&apos;&gt;&quot;");
}

TEST(DesktopEntryText, ShellQuoteGivesBackTheTextToTheShell)
{
    // Each text goes through ShellQuote and sh and must come out unchanged; the cases cover
    // apostrophes, whitespace, command substitution, mixed quotes and the empty string.
    for (const std::string text : {"plain", "it's", "a b\tc", "$(touch x)`y`", "\\\"'\"", ""}) {
        std::string out;
        ASSERT_EQ(runCommand("printf %s " + ShellQuote(text), &out), 0);
        EXPECT_EQ(out, text);
    }
}

TEST_F(ShellRegistration, WritesTheClassKeysInTheRegistry)
{
    const std::string program = MakeProgram("bin/tervax");
    Register(program);

    // The suffix key's default value names the class, the class's default value is the
    // description, and DefaultIcon points at icon 0 inside the program itself.
    EXPECT_EQ(RegString(Hive::ClassesRoot, ".____dwl", ""), "Tervax");
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax", ""), "The folder is protected with Tervax Security.");
    // NeverShowExt must be present, with an empty string as its value.
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax", "NeverShowExt"), "");
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\DefaultIcon", ""), program + ",0");
    EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, "Tervax\\shell\\UnLock"));
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\shell\\UnLock\\command", ""),
              "\"" + program + "\"-path:\"%1\"");
    // The user's own classes, nothing machine-wide.
    EXPECT_FALSE(fs::exists(platform::HiveFilePath(Hive::LocalMachine)));
}

TEST_F(ShellRegistration, ADevelopmentRunLeavesTheDesktopAlone)
{
    ::setenv("TERVAX_NO_DESKTOP_INTEGRATION", "1", 1);
    // While the variable is set, the run counts as a development run, and registration must write
    // neither files under the data folder nor the class keys. The variable is unset at once so
    // later registrations behave normally.
    Register(MakeProgram("build/gui/tervax"));
    ::unsetenv("TERVAX_NO_DESKTOP_INTEGRATION");
    // The data folder may not exist at all; both a missing folder and an empty one count as
    // untouched.
    EXPECT_TRUE(!fs::exists(home.dataHome()) || FilesBelow(home.dataHome()).empty()) << "nothing under the data folder";
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, ".____dwl"));
}

TEST_F(ShellRegistration, LockedItemsOpenWithTheProgram)
{
    const std::string program = MakeProgram("bin/tervax");
    Register(program);

    EXPECT_EQ(DesktopFileProblems(EntryPath()), "");
    const std::string package = readFile(home.dataHome() / "mime/packages/tervax-locked-item.xml");
    EXPECT_NE(package.find("<comment>The folder is protected with Tervax Security.</comment>"), std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.____dwl\"/>"), std::string::npos);
    EXPECT_NE(package.find("<sub-class-of type=\"application/zip\"/>"), std::string::npos);
    EXPECT_EQ(runCommand("xmllint --noout '" + (home.dataHome() / "mime/packages/tervax-locked-item.xml").string() + "'"), 0);

    const fs::path item = home.root() / "Data" / "My Secret.____dwl";
    fs::create_directories(item.parent_path());
    writeFile(item, "PK");
    std::string out;
    // GenericDesktopEnv removes the session variables and XDG_DATA_DIRS, so xdg-mime takes its
    // generic path instead of asking a desktop-specific tool.
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "xdg-mime query filetype '" + item.string() + "'", &out), 0) << out;
    EXPECT_EQ(out, "application/x-tervax-locked\n");
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "xdg-mime query default application/x-tervax-locked", &out), 0);
    EXPECT_EQ(out, "tervax-locked-item.desktop\n");
    // The type's icon: GIO looks it up under the type's own name first, and
    // the user's icon folder has it.
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "gio info -a standard::icon '" + item.string() + "'", &out), 0);
    EXPECT_NE(out.find("standard::icon: application-x-tervax-locked,"), std::string::npos) << out;
    // The icon stored under the type's name is a byte-for-byte copy of the program's scalable icon
    // from the source tree.
    EXPECT_EQ(readFile(home.dataHome() / "icons/hicolor/scalable/mimetypes/application-x-tervax-locked.svg"),
              readFile(fs::path(TERVAX_SOURCE_DIR) / "resources/icons/program.svg"));

    // Opening the file runs the program with -path: and the whole path as
    // one argument.
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "DISPLAY=:0 xdg-open '" + item.string() + "'", &out), 0) << out;
    // The recording program writes each argument on a line of its own, so a single line proves the
    // path, space included, arrived as one argument.
    EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-path:" + item.string()});
}

TEST_F(ShellRegistration, InstalledWithTheTypeNothingOfItGoesToTheUsersFolders)
{
    // A package's layout: the program in <prefix>/bin, the type and its
    // entry in <prefix>/share.
    const std::string program = MakeProgram("prefix/bin/tervax");
    // A type and an entry already exist in <prefix>/share beside the program's bin folder;
    // registration must then write none of the three files into the user's folders, icon included.
    const fs::path share = home.root() / "prefix/share";
    fs::create_directories(share / "mime/packages");
    fs::create_directories(share / "applications");
    writeFile(share / "mime/packages/tervax-locked-item.xml", "<mime-info/>");
    writeFile(share / "applications/tervax-locked-item.desktop", "[Desktop Entry]\n");
    Register(program);
    for (const char* file : {"mime/packages/tervax-locked-item.xml", "applications/tervax-locked-item.desktop",
                             "icons/hicolor/scalable/mimetypes/application-x-tervax-locked.svg"})
        EXPECT_FALSE(fs::exists(home.dataHome() / file)) << file;
    EXPECT_EQ(RegString(Hive::ClassesRoot, ".____dwl", ""), "Tervax");  // the class keys stay

    // Without the installed type the user's folders get it, as before.
    fs::remove(share / "applications/tervax-locked-item.desktop");
    // With only the installed entry removed, the user's folder gets the entry again, so an
    // installed type on its own does not stop the writing.
    Register(program);
    EXPECT_TRUE(fs::exists(home.dataHome() / "applications/tervax-locked-item.desktop"));
}

TEST_F(ShellRegistration, TheUserTypeMatchesTheInstalledOne)
{
    // The installed package declares the same type; both must agree.
    Register(MakeProgram("bin/tervax"));
    // The MIME package written into the user folder must match the one shipped in resources byte
    // for byte.
    EXPECT_EQ(readFile(home.dataHome() / "mime/packages/tervax-locked-item.xml"),
              readFile(fs::path(TERVAX_SOURCE_DIR) / "resources/desktop/tervax-locked-item.xml"));
    // The open helpers differ only in how they find the program.
    const auto withoutProgramLine = [](std::string script) {
        const auto start = script.find("\nprogram=");
        // Cuts from the newline before "program=" up to the next newline, removing that one line;
        // a script without the line is compared whole.
        return start == std::string::npos ? script : script.erase(start, script.find('\n', start + 1) - start);
    };
    EXPECT_EQ(withoutProgramLine(CDesktopIntegration::OpenScript("/usr/bin/tervax")),
              withoutProgramLine(readFile(fs::path(TERVAX_SOURCE_DIR) / "resources/desktop/tervax-open")));
}

TEST_F(ShellRegistration, UnLockActionSurvivesAnAwkwardProgramPath)
{
    // gio reads the entry as GNOME does: quoting and escapes must hold.
    const std::string program = MakeProgram("we ird $`\"\\ 'folder/tervax");
    // The folder name holds a space, $, backtick, double quote, backslash and apostrophe, each
    // needing different escaping in the Exec line, the helper script and the shell.
    Register(program);
    const std::string entry = readFile(EntryPath());
    EXPECT_EQ(DesktopFileProblems(EntryPath()), "");
    EXPECT_NE(entry.find("[Desktop Action UnLock]\nName=UnLock\nExec="), std::string::npos);

    const std::string item = (home.root() / "a b'c.____dwl").string();
    std::string out;
    // gio launch parses the Exec line as GNOME does and passes the item, so the record shows
    // whether the quoting held through both the entry and the helper.
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "gio launch '" + EntryPath() + "' " + ShellQuote(item), &out), 0)
        << out;
    EXPECT_EQ(ReadRecord(record), std::vector<std::string>{"-path:" + item});
}

TEST_F(ShellRegistration, EverySelectedItemStartsTheProgram)
{
    // A file manager passes the whole selection to one start of the entry;
    // each file reaches the program in a start of its own.
    const std::string program = MakeProgram("bin/tervax", true);
    // The true argument makes the recorder append instead of replace, so starts that run at the
    // same time each add their own line.
    Register(program);
    std::vector<std::string> expected;
    std::string files;
    for (const char* name : {"one.____dwl", "two words.____dwl", "it's 100%.____dwl"}) {
        const std::string item = (home.root() / name).string();
        expected.push_back("-path:" + item);
        files += " " + ShellQuote(item);
    }
    std::string out;
    ASSERT_EQ(runCommand(GenericDesktopEnv() + "gio launch '" + EntryPath() + "'" + files, &out), 0) << out;
    // Waits until there is one line per selected file; the starts may finish in any order, hence
    // the sort before comparing.
    auto got = ReadRecord(record, expected.size());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(ShellRegistration, AMovedProgramIsFoundAtTheNextStart)
{
    Register(MakeProgram("old/tervax"));
    const std::string moved = MakeProgram("new/tervax");
    Register(moved);
    // Registering again from the new location rewrites DefaultIcon and the verb's command to the
    // moved program.
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\DefaultIcon", ""), moved + ",0");
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\shell\\UnLock\\command", ""), ShellCommandFor(moved));
    const std::string helper = (home.dataHome() / "Kelmora/tervax-open").string();
    // The entry's Exec runs the helper script with %F and holds no program path, so on a move only
    // the helper's program= line has to change.
    EXPECT_NE(readFile(EntryPath()).find("\nExec=" + helper + " %F\n"), std::string::npos);
    EXPECT_EQ(readFile(helper).find("old/tervax"), std::string::npos);
    EXPECT_NE(readFile(helper).find("program='" + moved + "'\n"), std::string::npos);
}

TEST_F(ShellRegistration, NothingOfTheClassIsWrittenOnWindows60)
{
    // While this switch is set, registration must write nothing: no class keys, no class hive file
    // and no file under the data folder.
    platform::SetWindows60ForTests(true);
    Register(MakeProgram("bin/tervax"));
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, ".____dwl"));
    EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, "Tervax"));
    EXPECT_FALSE(fs::exists(platform::HiveFilePath(Hive::ClassesRoot)));
    EXPECT_EQ(FilesBelow(home.dataHome()), std::vector<std::string>{});
}

TEST_F(ShellRegistration, WithoutACommandTheVerbHasNoCommand)
{
    const std::string program = MakeProgram("bin/tervax");
    // With an empty command the command key is still created but has no default string value, and
    // the MIME package is written while the desktop entry is not.
    RegisterLockedItemClass(kSuffix, kClass, "", {}, program);
    EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, "Tervax\\shell\\UnLock\\command"));
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\shell\\UnLock\\command", ""), std::nullopt);
    EXPECT_TRUE(fs::exists(home.dataHome() / "mime/packages/tervax-locked-item.xml"));
    EXPECT_FALSE(fs::exists(EntryPath()));
}

TEST_F(ShellRegistration, AFailedDescriptionWriteIsShownAndEndsTheRegistration)
{
    const std::string first = MakeProgram("old/tervax");
    Register(first);
    // Changes to the class hive can no longer be made (its lock file cannot
    // be opened), while the existing keys still open.
    const std::string lock = platform::HiveFilePath(Hive::ClassesRoot) + ".lock";
    // A directory is put where the hive's lock file belongs, so that opening the lock fails.
    fs::remove(lock);
    fs::create_directories(lock);
    // Drops what the registry has cached, so the next access sees the blocked lock file.
    platform::ResetRegistryCache();

    std::vector<std::string> messages;
    Register(MakeProgram("new/tervax"), &messages);
    // The failed description write is shown once, with its text. Registration stops there:
    // DefaultIcon still names the first program and the helper script still names old/tervax.
    EXPECT_EQ(messages, std::vector<std::string>{"The folder is protected with Tervax Security."});
    EXPECT_EQ(RegString(Hive::ClassesRoot, "Tervax\\DefaultIcon", ""), first + ",0");
    EXPECT_NE(readFile(home.dataHome() / "Kelmora/tervax-open").find("old/tervax"), std::string::npos);
}

}  // namespace
