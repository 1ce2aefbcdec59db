/*
 * Exercises RegKey against hives that are kept as .reg files under an isolated home. It covers
 * persistence, case-folded lookup, deletion, damaged or unreadable hive files, file modes,
 * temporary leftovers, and concurrent access from processes and threads. The fixture calls
 * ResetRegistryCache before and after each test, so nothing read in one test carries into the
 * next. A call to it in the middle of a test makes the next access read the file the way a new
 * process would. Query opens a key, reads one value and reports the first status that is not a
 * success.
 */
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace platform;
using tervax::test::IsolatedHome;
using tervax::test::readFile;
using tervax::test::writeFile;

// The key is created with this letter case; the tests open it in other cases and expect this
// spelling back.
const std::string kKey = "software\\Kelmora\\tervax\\Settings";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRegistryCache(); }
    void TearDown() override { ResetRegistryCache(); }

    IsolatedHome home;
};

// When Open fails, the value is never queried, so the returned RegValue is default-constructed and
// status holds the Open result.
RegValue Query(Hive hive, const std::string& path, const std::string& name, long* status = nullptr)
{
    RegKey key;
    RegValue value;
    long s = key.Open(hive, path);
    if (s == kRegSuccess)
        s = key.QueryValue(name, value);
    if (status)
        *status = s;
    return value;
}

TEST_F(RegistryTest, ValuesKeepTypesAndNamesFoldCaseAcrossARestart)
{
    {
        // This key goes out of scope before the reset, so the reads below can only come from the
        // file.
        RegKey key;
        ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
        EXPECT_EQ(key.SetString("Password", "5f933566e6a228758725650790720349"), kRegSuccess);
        EXPECT_EQ(key.SetDword("Tray", 1), kRegSuccess);
        // The largest dword must survive formatting and parsing without sign or width loss.
        EXPECT_EQ(key.SetDword("NewFile", 0xFFFFFFFFu), kRegSuccess);
        EXPECT_EQ(key.SetString("XmlStoragePath", "C:\\odd \"quoted\"\\path\nwith newline\ttab"), kRegSuccess);
        // An empty name is stored like any other value, and ValueNames lists it first.
        EXPECT_EQ(key.SetString("", "default value"), kRegSuccess);
        // Flush is checked for success; the reset and the file checks further down depend on what
        // was written.
        EXPECT_EQ(key.Flush(), kRegSuccess);
    }
    ResetRegistryCache();  // as a new process would see it

    RegKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, "SOFTWARE\\kelmora\\TERVAX\\settings"), kRegSuccess);
    EXPECT_EQ(key.path(), kKey);  // the letter case it was created with
    RegValue v;
    ASSERT_EQ(key.QueryValue("password", v), kRegSuccess);
    EXPECT_EQ(v.type, RegType::String);
    EXPECT_EQ(v.text, "5f933566e6a228758725650790720349");
    ASSERT_EQ(key.QueryValue("TRAY", v), kRegSuccess);
    EXPECT_EQ(v.type, RegType::Dword);
    EXPECT_EQ(v.dword, 1u);
    ASSERT_EQ(key.QueryValue("newfile", v), kRegSuccess);
    EXPECT_EQ(v.dword, 0xFFFFFFFFu);
    ASSERT_EQ(key.QueryValue("XmlStoragePath", v), kRegSuccess);
    EXPECT_EQ(v.text, "C:\\odd \"quoted\"\\path\nwith newline\ttab");
    ASSERT_EQ(key.QueryValue("", v), kRegSuccess);
    EXPECT_EQ(v.text, "default value");
    EXPECT_EQ(key.QueryValue("Missing", v), kRegNotFound);
    // Names come back in ascending order, each in the case it was set with.
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"", "NewFile", "Password", "Tray", "XmlStoragePath"}));

    // A string set over a dword takes its type, as on Windows.
    EXPECT_EQ(key.SetString("tray", "1"), kRegSuccess);
    // The value was set as "tray" and is read as "Tray": one entry remains, and its type has been
    // replaced.
    ASSERT_EQ(key.QueryValue("Tray", v), kRegSuccess);
    EXPECT_EQ(v.type, RegType::String);

    const std::string file = HiveFilePath(Hive::CurrentUser);
    // The user hive file sits under the isolated config home and is named after the hive.
    EXPECT_EQ(file, (home.configHome() / "Kelmora/registry/HKEY_CURRENT_USER.reg").string());
    const std::string text = readFile(file);
    // rfind with position 0 tests that the file starts with the header.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\software\\Kelmora\\tervax\\Settings]\n"), std::string::npos);
    // A dword is written as eight lower-case hex digits.
    EXPECT_NE(text.find("\"NewFile\"=dword:ffffffff\n"), std::string::npos);
    EXPECT_NE(text.find("\"Password\"=\"5f933566e6a228758725650790720349\"\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The user hive is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, DeleteValueAndTreeAndOpenMissing)
{
    RegKey root, key;
    ASSERT_EQ(root.Create(Hive::ClassesRoot, ".____dwl"), kRegSuccess);
    // A key can be created relative to another open key, and the intermediate keys shell and
    // UnLock are made along the way.
    ASSERT_EQ(key.Create(root, "shell\\UnLock\\command"), kRegSuccess);
    ASSERT_EQ(key.SetString("", "\"/usr/bin/tervax\"-path:\"%1\""), kRegSuccess);
    ASSERT_EQ(root.SetString("Keep", "x"), kRegSuccess);
    // SubKeyNames lists only direct children, not the whole subtree.
    EXPECT_EQ(root.SubKeyNames(), std::vector<std::string>{"shell"});

    EXPECT_EQ(root.DeleteValue("keep"), kRegSuccess);
    EXPECT_EQ(root.DeleteValue("keep"), kRegNotFound);
    // DeleteTree takes a relative path in any letter case and removes that key with everything
    // below it, so a second call finds nothing.
    EXPECT_EQ(root.DeleteTree("SHELL\\unlock"), kRegSuccess);
    EXPECT_EQ(root.DeleteTree("shell\\UnLock"), kRegNotFound);
    RegKey probe;
    // The parent shell survives the deletion of its only child.
    EXPECT_EQ(probe.Open(Hive::ClassesRoot, ".____dwl\\shell"), kRegSuccess);
    EXPECT_EQ(probe.Open(Hive::ClassesRoot, ".____dwl\\shell\\UnLock"), kRegNotFound);
    // A failed Open closes a key that was open before, so the next query reports an invalid handle
    // rather than a missing value.
    EXPECT_FALSE(probe.IsOpen());
    EXPECT_EQ(probe.QueryValue("", *std::make_unique<RegValue>()), kRegInvalidHandle);

    // Opening never creates anything.
    EXPECT_EQ(probe.Open(Hive::CurrentUser, "software\\Nobody"), kRegNotFound);
    // Nothing was stored in the current-user hive during this test, and the failed Open above did
    // not create its file.
    EXPECT_FALSE(fs::exists(HiveFilePath(Hive::CurrentUser)));

    ResetRegistryCache();
    // After a reset, the class hive is read back from its file.
    ASSERT_EQ(probe.Open(Hive::ClassesRoot, ".____dwl"), kRegSuccess);
    EXPECT_EQ(probe.SubKeyNames(), std::vector<std::string>{"shell"});  // empty keys persist
    EXPECT_EQ(probe.ValueNames(), std::vector<std::string>{});
}

TEST_F(RegistryTest, DamagedHiveReadsAsEmptyAndIsKeptAsideWhenReplaced)
{
    const std::string file = HiveFilePath(Hive::CurrentUser);
    fs::create_directories(fs::path(file).parent_path());
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\software]\n\"a\"=garbage\n";
    // There are two damaged forms: a valid header followed by an unparseable value, and bytes with
    // no header at all. The explicit length 13 keeps the leading zero byte.
    for (const std::string& bytes : {damaged, std::string("\x00\x01 not a hive", 13)}) {
        ResetRegistryCache();
        writeFile(file, bytes);
        long status;
        // A hive that does not parse reads as empty, so even the key software is missing.
        Query(Hive::CurrentUser, "software", "a", &status);
        EXPECT_EQ(status, kRegNotFound);
        RegKey key;
        EXPECT_EQ(key.Open(Hive::CurrentUser, "software"), kRegNotFound);
        EXPECT_EQ(readFile(file), bytes) << "reading must not rewrite the file";
    }

    RegKey key;
    ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
    // The first write replaces the damaged hive, and the bytes it held, those of the last form
    // written, are moved to a .damaged file.
    ASSERT_EQ(key.SetDword("Tray", 0), kRegSuccess);
    EXPECT_EQ(readFile(file + ".damaged"), std::string("\x00\x01 not a hive", 13));
    ResetRegistryCache();
    // The new hive parses after a reset, so the file written in its place is valid.
    EXPECT_EQ(Query(Hive::CurrentUser, kKey, "Tray").type, RegType::Dword);

    // A hive that exists but cannot be read is never replaced.
    const std::string classes = HiveFilePath(Hive::ClassesRoot);
    // A folder standing where the class hive file belongs makes that file exist but stay
    // unreadable.
    fs::create_directories(fs::path(classes) / "kept");
    RegKey blocked;
    // Create reports access denied instead of writing over it, and the folder stays in place.
    EXPECT_EQ(blocked.Create(Hive::ClassesRoot, ".____dwl"), kRegAccessDenied);
    EXPECT_TRUE(fs::is_directory(fs::path(classes) / "kept"));
}

TEST_F(RegistryTest, MachineHiveDeniesAccessWhereItsFolderIsNotWritable)
{
    // A regular file where the folder should be: nothing can be created.
    writeFile(home.root() / "not-a-folder", "");
    // XDG_CONFIG_DIRS is pointed at a regular file, so no registry folder can be made beneath it.
    setenv("XDG_CONFIG_DIRS", (home.root() / "not-a-folder").c_str(), 1);
    RegKey key;
    EXPECT_EQ(key.Create(Hive::LocalMachine, kKey), kRegAccessDenied);
    EXPECT_FALSE(key.IsOpen());
    // With no machine hive file, Open reports not found rather than access denied.
    EXPECT_EQ(key.Open(Hive::LocalMachine, kKey), kRegNotFound);

    // Where it is writable, the machine hive lives under the config dirs.
    setenv("XDG_CONFIG_DIRS", home.configDir().c_str(), 1);
    // Once the config dirs point at a real folder, the same key object can be created.
    ASSERT_EQ(key.Create(Hive::LocalMachine, kKey), kRegSuccess);
    EXPECT_EQ(key.SetString("PathExe", "/usr/bin/tervax"), kRegSuccess);
    // Every user reads the machine hive; the user's own hives stay private.
    const auto machineFile = home.configDir() / "Kelmora/registry/HKEY_LOCAL_MACHINE.reg";
    EXPECT_EQ(fs::status(machineFile).permissions() & fs::perms::all, fs::perms(0644));
    ASSERT_EQ(RegKey().Create(Hive::CurrentUser, kKey), kRegSuccess);
    // The user hive created here keeps mode 0600 while the machine hive is 0644.
    EXPECT_EQ(fs::status(HiveFilePath(Hive::CurrentUser)).permissions() & fs::perms::all, fs::perms(0600));

    // The key is open, but its hive can no longer be written.
    setenv("XDG_CONFIG_DIRS", (home.root() / "not-a-folder").c_str(), 1);
    // The hive location follows XDG_CONFIG_DIRS when the write happens, not the value it had when
    // the key was opened.
    EXPECT_EQ(key.SetString("PathExe", "/elsewhere"), kRegAccessDenied);
}

TEST_F(RegistryTest, ProcessesSharingAHiveSeeAndKeepEachOthersValues)
{
    RegKey key;
    ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
    ASSERT_EQ(key.SetString("Password", "old"), kRegSuccess);

    // Two writers at once, each adding its own values: none may be lost.
    constexpr int kWrites = 25;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child makes its own RegKey after fork and reports only through its exit code. _exit
        // skips the parent's atexit handlers and static destructors in the child.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            RegKey mine;
            bool ok = mine.Create(Hive::CurrentUser, kKey) == kRegSuccess;
            for (int i = 0; i < kWrites; ++i)
                ok = ok && mine.SetDword("v" + std::to_string(c) + "_" + std::to_string(i), static_cast<std::uint32_t>(i)) == kRegSuccess;
            // Only child 0 overwrites Password, so the parent can see a value that another process
            // changed.
            ok = ok && (c != 0 || mine.SetString("Password", "new") == kRegSuccess);
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // This process's cache is out of date: the next read notices the file.
    RegValue v;
    ASSERT_EQ(key.QueryValue("Password", v), kRegSuccess);
    EXPECT_EQ(v.text, "new");
    // One Password plus 25 dwords from each child makes 51 names, so neither child's writes wiped
    // out the other's.
    EXPECT_EQ(key.ValueNames().size(), 1u + 2 * kWrites);
    ASSERT_EQ(key.SetDword("Tray", 1), kRegSuccess);
    // The parent's own write merges into the file and keeps all 51 earlier entries, making 52.
    EXPECT_EQ(key.ValueNames().size(), 2u + 2 * kWrites);
}

TEST_F(RegistryTest, WorkerThreadsReadWhileAnotherThreadWrites)
{
    RegKey key;
    ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
    ASSERT_EQ(key.SetString("ArchivePassword", "k"), kRegSuccess);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // Each reader opens its own RegKey, so the threads share only the registry cache and the
        // hive file.
        readers.emplace_back([&] {
            RegKey mine;
            if (mine.Open(Hive::CurrentUser, kKey) != kRegSuccess)
                ++bad;
            while (!stop) {
                RegValue v;
                // Any failed read, or any change in the text, while Counter is being rewritten
                // counts as bad.
                if (mine.QueryValue("ArchivePassword", v) != kRegSuccess || v.text != "k")
                    ++bad;
            }
        });
    }
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(key.SetDword("Counter", i), kRegSuccess);
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

TEST_F(RegistryTest, CopiesLeftByAKilledWriterGoAtTheNextStart)
{
    {
        RegKey key;
        ASSERT_EQ(key.Create(Hive::CurrentUser, kKey), kRegSuccess);
        ASSERT_EQ(key.SetString("ArchiveKey", "sealed"), kRegSuccess);
    }
    const std::string file = HiveFilePath(Hive::CurrentUser);
    // Names of the form hive file plus .tmp-number-number, including one after .damaged, are
    // treated as copies left by an interrupted write.
    const std::vector<std::string> leftovers{file + ".tmp-4242-123456", file + ".damaged.tmp-17-9"};
    // Near misses that must survive: a suffix that is not numeric, an extra extension, and a
    // different base name.
    const std::vector<std::string> others{file + ".tmp-notes", file + ".tmp-1-2.bak", file + "x.tmp-1-2"};
    for (const auto& path : leftovers)
        writeFile(path, "[HKEY_CURRENT_USER\\software]\n\"ArchiveKey\"=\"sealed\"\n");
    for (const auto& path : others)
        writeFile(path, "not ours");
    ResetRegistryCache();  // as a new process would start
    // The first access after the reset still finds the hive's value, and it also removes the
    // leftovers.
    EXPECT_EQ(Query(Hive::CurrentUser, kKey, "ArchiveKey").text, "sealed");
    for (const auto& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : others)
        EXPECT_TRUE(fs::exists(path)) << path;
}
