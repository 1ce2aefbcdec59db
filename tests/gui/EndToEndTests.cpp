// The real program, offscreen, with its own XDG folders: later copies hand
// -path: command lines to the running one, which locks and unlocks the
// items on disk and lists them in the store it writes when it ends.
#include "core/AppGuid.h"
#include "core/CTervaxSettings.h"
#include "desktop/CDesktopIntegration.h"
#include "platform/XdgDirs.h"
#include "platform/Registry.h"
#include "core/CMD5.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

const char* const kPassword = "secret1";

pid_t Start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = TERVAX_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A condition the program reaches on its own; a generous limit keeps a
// broken build from hanging the suite.
template <typename F>
bool Eventually(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The password prompt of a first copy, answered through an inherited pipe
// as an unattended run types it, when the test chooses.
class PasswordPipe {
public:
    PasswordPipe()
    {
        if (::pipe(m_fds) != 0) m_fds[0] = m_fds[1] = -1;
        // Only the first copy gets the reading end; nothing keeps the
        // writing end open but this test.
        if (m_fds[1] >= 0) ::fcntl(m_fds[1], F_SETFD, FD_CLOEXEC);
    }
    ~PasswordPipe()
    {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    PasswordPipe(const PasswordPipe&) = delete;
    PasswordPipe& operator=(const PasswordPipe&) = delete;

    pid_t StartFirstCopy(const std::vector<std::string>& args)
    {
        ::setenv("TERVAX_PASSWORD_FD", std::to_string(m_fds[0]).c_str(), 1);
        const pid_t pid = Start(args);
        ::unsetenv("TERVAX_PASSWORD_FD");
        ::close(m_fds[0]);
        m_fds[0] = -1;
        return pid;
    }
    bool Type(const std::string& password)
    {
        const std::string line = password + "\n";
        const bool ok = ::write(m_fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(m_fds[1]);
        m_fds[1] = -1;
        return ok;
    }

private:
    int m_fds[2] = {-1, -1};
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        CTervaxSettings settings;
        CMD5 md5;
        md5.Compute(std::string(kPassword));
        settings.passwordDigest = md5.HexDigest();
        settings.storePath = (dir / "dataTVS.dat").string();
        settings.ExchangeSettings(false);
        // The class a running copy registers once past its password tells
        // each test that its own first copy got there, not an earlier one.
        fs::remove(platform::HiveFilePath(platform::Hive::ClassesRoot));
        platform::ResetRegistryCache();
    }

    TempDir dir;
};

TEST_F(EndToEnd, LaterCopiesLockAndUnlockThroughTheRunningOne)
{
    const auto doc = (dir / "doc.txt").string();
    const auto folder = (dir / "My Folder").string();
    writeFile(doc, "the document");
    fs::create_directories(fs::path(folder) / "sub");
    writeFile(fs::path(folder) / "sub" / "inner.txt", "inner");
    std::vector<std::string> many;
    for (int i = 0; i < 4; ++i) {
        many.push_back((dir / ("many" + std::to_string(i) + ".txt")).string());
        writeFile(many.back(), "many " + std::to_string(i));
    }

    PasswordPipe password;
    ASSERT_TRUE(password.Type(kPassword));
    const pid_t first = password.StartFirstCopy({"-startup"});
    ASSERT_GT(first, 0);
    // The running copy is past its password once it has registered the
    // locked-item class.
    ASSERT_TRUE(Eventually([] { return fs::exists(platform::HiveFilePath(platform::Hive::ClassesRoot)); }));

    EXPECT_EQ(Wait(Start({"-path:" + doc})), 0);
    EXPECT_EQ(Wait(Start({"-path:" + folder})), 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(doc + ".____dwl") && !fs::exists(doc); }));
    ASSERT_TRUE(Eventually([&] { return fs::exists(folder + ".____dwl") && !fs::exists(folder); }));

    // Copies started at the same moment: every line is handled once.
    std::vector<pid_t> copies;
    for (const auto& m : many) copies.push_back(Start({"-path:" + m}));
    for (auto pid : copies) EXPECT_EQ(Wait(pid), 0);
    for (const auto& m : many)
        EXPECT_TRUE(Eventually([&] { return fs::exists(m + ".____dwl") && !fs::exists(m); })) << m;

    // Opening the archive in the file manager sends the archive's path.
    EXPECT_EQ(Wait(Start({"-path:" + doc + ".____dwl"})), 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(doc) && !fs::exists(doc + ".____dwl"); }));
    EXPECT_EQ(readFile(doc), "the document");

    // A path the command syntax cannot carry is refused by the copy itself.
    const auto quoted = (dir / "a\"b.txt").string();
    writeFile(quoted, "q");
    EXPECT_NE(Wait(Start({"-path:" + quoted})), 0);

    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(fs::exists(quoted));

    const std::string store = readFile(dir / "dataTVS.dat");
    EXPECT_NE(store.find("<FILE PATH=\"" + doc + "\" LOCK=\"1\"></FILE>"), std::string::npos) << store;
    EXPECT_NE(store.find("<FILE PATH=\"" + folder + "\" LOCK=\"0\"></FILE>"), std::string::npos) << store;
    for (const auto& m : many) EXPECT_NE(store.find("\"" + m + "\""), std::string::npos) << m;

    // The locked folder holds its tree, encrypted with the archive password.
    std::string listing;
    EXPECT_EQ(tervax::test::runCommand("unzip -l '" + folder + ".____dwl'", &listing), 0);
    EXPECT_NE(listing.find("My Folder/sub/inner.txt"), std::string::npos) << listing;
}

TEST_F(EndToEnd, FilesHandedOverDuringThePasswordPromptAllBecomeJobs)
{
    // Several files chosen in a file manager: the helper starts one copy
    // per file at once; the first asks for the password while the others
    // hand their files over and end.
    std::vector<std::string> files;
    for (const char* name : {"first.txt", "second.txt", "third file.txt", "fourth.txt"}) {
        files.push_back((dir / name).string());
        writeFile(files.back(), name);
    }
    const fs::path helper = dir / "tervax-open";
    writeFile(helper, tervax::shell::CDesktopIntegration::OpenScript(TERVAX_BINARY));
    fs::permissions(helper, fs::perms::owner_all);

    PasswordPipe password;
    const pid_t first = password.StartFirstCopy({"-path:" + files[0]});
    ASSERT_GT(first, 0);
    const std::string socket = platform::RuntimeDir() + "/tervax-" + tervax::kTervaxGuid + ".sock";
    ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }));

    // The helper ends once every copy it started has been answered.
    std::string command = "'" + helper.string() + "'";
    for (std::size_t i = 1; i < files.size(); ++i) command += " '" + files[i] + "'";
    std::string out;
    ASSERT_EQ(tervax::test::runCommand(command + " 2>&1", &out), 0) << out;
    for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;

    ASSERT_TRUE(password.Type(kPassword));
    for (const auto& f : files)
        EXPECT_TRUE(Eventually([&] { return fs::exists(f + ".____dwl") && !fs::exists(f); })) << f;
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

TEST_F(EndToEnd, ASelectionIsOneProgramStartAndEveryFileAJob)
{
    // The helper as the desktop runs it, over a program that counts its
    // starts; relative names come from the current folder.
    const fs::path counted = dir / "counted-tervax";
    writeFile(counted, "#!/bin/sh\necho start >> '" + (dir / "starts").string() + "'\nexec '" + TERVAX_BINARY + "' \"$@\"\n");
    fs::permissions(counted, fs::perms::owner_all);
    const fs::path helper = dir / "tervax-open";
    writeFile(helper, tervax::shell::CDesktopIntegration::OpenScript(counted.string()));
    fs::permissions(helper, fs::perms::owner_all);
    const fs::path chosen = dir / "chosen";
    fs::create_directories(chosen / "a folder");
    writeFile(chosen / "a folder" / "in.txt", "in");
    std::vector<std::string> names{"a folder"};
    for (int i = 0; i < 40; ++i) {
        names.push_back("file " + std::to_string(i) + ".txt");
        writeFile(chosen / names.back(), names.back());
    }
    const auto starts = [&] {
        const std::string log = fs::exists(dir / "starts") ? readFile(dir / "starts") : std::string();
        return std::count(log.begin(), log.end(), '\n');
    };

    PasswordPipe password;
    ASSERT_TRUE(password.Type(kPassword));
    const pid_t first = password.StartFirstCopy({"-startup"});
    ASSERT_GT(first, 0);
    // Running once it listens: a copy started before that would be the
    // running one itself (and ask for the password).
    const std::string socket = platform::RuntimeDir() + "/tervax-" + tervax::kTervaxGuid + ".sock";
    ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }));

    for (const bool locking : {true, false}) {
        std::string command = "cd '" + chosen.string() + "' && '" + helper.string() + "'";
        for (const auto& name : names) command += " '" + name + (locking ? "'" : ".____dwl'");
        std::string out;
        ASSERT_EQ(tervax::test::runCommand(command + " 2>&1", &out), 0) << out;
        EXPECT_EQ(starts(), locking ? 1 : 2);
        for (const auto& name : names) {
            const fs::path plain = chosen / name;
            EXPECT_TRUE(Eventually([&] { return fs::exists(plain) != locking && fs::exists(plain.string() + ".____dwl") == locking; }))
                << name;
        }
    }
    EXPECT_EQ(readFile(chosen / "a folder" / "in.txt"), "in");
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

}  // namespace

TEST(ProgramOptions, HelpAndVersionAnswerAndUnknownOptionsAreRefused)
{
    TempDir dir;
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const struct {
        const char* args;
        int exit;
        const char* outStart;
        const char* errStart;
    } cases[] = {
        {"--help", 0, "usage: tervax", ""},
        {"--version", 0, "tervax (Tervax Security) ", ""},
        {"--frob", 2, "", "tervax: unknown option --frob\nTry 'tervax --help'"},
        {"-startup --frob=1", 2, "", "tervax: unknown option --frob\n"},
    };
    for (const auto& c : cases) {
        const std::string command = std::string("{ '") + TERVAX_BINARY + "' " + c.args + " >'" + out + "' 2>'" + err + "'; }";
        EXPECT_EQ(tervax::test::runCommand(command), c.exit) << c.args;
        EXPECT_EQ(readFile(out).rfind(c.outStart, 0), 0u) << c.args << ": " << readFile(out);
        EXPECT_EQ(readFile(err).rfind(c.errStart, 0), 0u) << c.args << ": " << readFile(err);
        if (!*c.errStart) {
            EXPECT_EQ(readFile(err), "") << c.args;
        }
    }
    // Help that never reached its reader is a failure.
    std::string said;
    EXPECT_EQ(tervax::test::runCommand(std::string("{ '") + TERVAX_BINARY + "' --help >/dev/full; }", &said), 1);
    EXPECT_EQ(said, "tervax: write error: No space left on device\n");
}
