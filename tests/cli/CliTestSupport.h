#pragma once
// What the command-line suites share: tervax-cli run as a user runs it,
// as this user and as another one, on real folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "core/CTervaxSettings.h"
#include "core/KeyWrap.h"
#include "core/RecoveryKey.h"
#include "engine/EngineTestSupport.h"
#include "engine/JobTexts.h"
#include "engine/PathLock.h"
#include "platform/FileSystemKind.h"
#include "platform/Registry.h"
#include "zip/ZipArchive.h"
#include "zip/ZipSeal.h"
#include "support/TestEnv.h"

extern char** environ;

namespace clitest {

using namespace enginetest;
using tervax::test::readFile;
using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;


inline constexpr const char* kPassword = "s3cret pass";

// Runs tervax-cli with `input` on standard input; returns its exit code.
inline int Cli(const std::string& args, const std::string& input = std::string(kPassword) + "\n", std::string* output = nullptr)
{
    TempDir dir("tervax-cli-in");
    writeFile(dir / "in", input);
    return runCommand(std::string(TERVAX_CLI) + " " + args + " <'" + (dir / "in").string() + "' 2>&1", output) ;
}

// The last line of a command's output (a recovery key, say).
inline std::string LastLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A running tervax-cli whose standard input already holds the password.
class Child {
public:
    // `env` entries ("NAME=value") replace those of this process; standard
    // output and error go to `outputFile`.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          const std::string& outputFile = "/dev/null")
    {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& own : env)
                replaced |= own.compare(0, name.size(), name) == 0;
            if (!replaced)
                environment.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::vector<std::string> all{TERVAX_CLI, "--password-stdin"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        const std::string line = std::string(kPassword) + "\n";
        if (::write(fds[1], line.data(), line.size()) < 0)
            m_pid = -1;
        ::close(fds[1]);
    }
    bool Started() const { return m_pid > 0; }
    pid_t Id() const { return m_pid; }
    void Kill() { ::kill(m_pid, SIGKILL); }
    void Signal(int signal) { ::kill(m_pid, signal); }
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = dir.path() / "work";
        fs::create_directories(work);
        item = work / "Item";
        archive = work / "Item.____dwl";
        ASSERT_EQ((Cli("passwd", std::string(kPassword) + "\n" + kPassword + "\n")), 0);
    }
    // A tree big enough that a kill lands in every phase of a job.
    void MakeKillTree()
    {
        fs::create_directories(item / "sub");
        // Random bytes: deflate cannot shrink them.
        std::mt19937 random(7);
        std::string big(3 << 20, '\0');
        for (auto& c : big)
            c = static_cast<char>(random());
        writeFile(item / "big.bin", big);
        for (int i = 0; i < 200; ++i)
            writeFile(item / "sub" / ("f" + std::to_string(i) + ".txt"), std::string(100 + i, 'a' + i % 26));
    }

    // Two processes lock one item at once: one locks it, the other waits
    // and finds it locked; nothing is lost.
    void RaceTwoLocks()
    {
        MakeKillTree();
        const Snapshot before = Snap(work);
        Child first({"lock", item.string()});
        Child second({"lock", item.string()});
        ASSERT_TRUE(first.Started() && second.Started());
        const int a = (first.Wait());
        const int b = (second.Wait());
        // One locked it; the other waited for it and found it locked.
        EXPECT_TRUE((a == 0) || (b == 0));
        const bool plain = fs::exists(item);
        const bool locked = fs::exists(archive);
        EXPECT_NE(plain, locked);
        if (locked) {
            ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'")), 0);
        }
        EXPECT_EQ(Snap(work), before);
    }
    // Jobs killed at random moments, each run again: nothing is lost and
    // the rerun finishes the job.
    void KillAndRerun(int rounds)
    {
        MakeKillTree();
        const Snapshot plainState = Snap(work);
        // A fixed seed by default; TERVAX_KILL_SEED explores other moments.
        const char* seed = std::getenv("TERVAX_KILL_SEED");
        std::mt19937 random(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 12345u);
        for (int round = 0; round < rounds; ++round) {
            const bool locking = fs::exists(item);
            Child child({locking ? "lock" : "unlock", item.string()});
            ASSERT_TRUE(child.Started());
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 600)(random)));
            child.Kill();
            child.Wait();

            // Either the plain item is whole, or a whole archive has the final name.
            const bool archiveSound = fs::exists(archive) && UnzipAccepts(archive);
            const bool plainWhole = fs::exists(item) && Snap(item) == [&] {
                Snapshot inner;
                for (const auto& [k, v] : plainState)
                    if (k.rfind("Item/", 0) == 0)
                        inner[k.substr(5)] = v;
                return inner;
            }();
            ASSERT_TRUE(archiveSound || plainWhole) << "round " << round;

            // The same job again finishes it and leaves nothing behind.
            std::string output;
            const int status = Cli(std::string("--password-stdin ") + (locking ? "lock '" : "unlock '") + item.string() + "'",
                                   std::string(kPassword) + "\n", &output);
            if (locking) {
                EXPECT_TRUE((status) == 0 || !fs::exists(item)) << output;
                EXPECT_EQ(Names(work), LockedNames()) << output;
            } else {
                EXPECT_TRUE((status) == 0 || !fs::exists(archive)) << output;
                EXPECT_EQ(Snap(work), plainState) << output;
            }
        }
        if (fs::exists(archive)) {
            ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'")), 0);
        }
        EXPECT_EQ(Snap(work), plainState);
    }

    // What the folder holds while the item is locked.
    static std::vector<std::string> LockedNames() { return {"Item.____dwl"}; }

    tervax::test::IsolatedHome home;
    TempDir dir;
    fs::path work, item, archive;
};

// Sets environment variables for the programs the test starts, and puts
// them back at the end of the scope.
class ScopedEnv {
public:
    explicit ScopedEnv(std::vector<std::pair<std::string, std::string>> values)
    {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Every program the test starts acts as an NFS client does towards it:
// `refused` lists what the share refuses (see NetShareShim.cpp).
inline ScopedEnv NetShare(const std::string& refused)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return ScopedEnv({{"LD_PRELOAD", TERVAX_NET_SHARE_SHIM},
                      {"TERVAX_NET_SHARE", refused},
                      {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0"}});
}

inline constexpr const char* kJobLockFile = ".____dwl.tvxjoblock";


// tervax-cli run as nobody (permissions do not stop root), or as another
// user id, with a home, settings and a password of its own; `work` belongs
// to it.
class NobodyCli {
public:
    explicit NobodyCli(unsigned uid = 65534) : id(std::to_string(uid))
    {
        for (const char* sub : {"home", "config", "data", "runtime", "work"})
            fs::create_directories(top / sub);
        if (root)
            chown = runCommand("chown -R " + id + ":" + id + " '" + top.string() + "' && chmod 755 '" + top.string() + "'") == 0;
        ::chmod((top / "runtime").c_str(), 0700);
        writeFile(in / "set", "abcd\nabcd\n");
        writeFile(in / "pw", "abcd\n");
        ::chmod(in.path().c_str(), 0755);
        ::chmod((in / "set").c_str(), 0644);
        ::chmod((in / "pw").c_str(), 0644);
        cli = As() + "env HOME='" +
              (top / "home").string() + "' XDG_CONFIG_HOME='" + (top / "config").string() + "' XDG_DATA_HOME='" +
              (top / "data").string() + "' XDG_RUNTIME_DIR='" + (top / "runtime").string() + "' " + TERVAX_CLI;
        ready = chown && runCommand(cli + " passwd <'" + (in / "set").string() + "'") == 0;
    }
    static bool Possible() { return ::geteuid() != 0 || runCommand("command -v setpriv >/dev/null") == 0; }
    // Runs a job ("lock PATH") as nobody with the password; its exit code.
    int Job(const std::string& job, const fs::path& path, std::string* output = nullptr) const
    {
        return runCommand(cli + " --password-stdin " + job + " '" + path.string() + "' <'" + (in / "pw").string() + "' 2>&1",
                          output);
    }
    // Gives a file or folder made by the test to nobody.
    static void Give(const fs::path& path)
    {
        if (::geteuid() == 0)
            runCommand("chown -R 65534:65534 '" + path.string() + "'");
    }
    // Gives a file or folder made by the test to this user.
    void Take(const fs::path& path) const
    {
        if (root)
            runCommand("chown -R " + id + ":" + id + " '" + path.string() + "'");
    }
    // What a shell command starts with to run as this user.
    std::string As() const { return root ? "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " : ""; }

    const std::string id;
    const bool root = ::geteuid() == 0;
    bool chown = true;
    TempDir open{"tervax-cli-nobody"};
    const fs::path top = open.path();
    TempDir in{"tervax-cli-in"};
    std::string cli;
    bool ready = false;
};

}  // namespace clitest
