#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "engine/JobTexts.h"
#include "support/TestEnv.h"

extern char** environ;

using namespace enginetest;
using tervax::test::readFile;
using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

constexpr const char* kPassword = "s3cret pass";

// Runs tervax-cli with `input` on standard input; returns its exit code.
int Cli(const std::string& args, const std::string& input = std::string(kPassword) + "\n", std::string* output = nullptr)
{
    TempDir dir("tervax-cli-in");
    writeFile(dir / "in", input);
    return runCommand(std::string(TERVAX_CLI) + " " + args + " <'" + (dir / "in").string() + "' 2>&1", output) ;
}

// A running tervax-cli whose standard input already holds the password.
class Child {
public:
    // `env` entries ("NAME=value") replace those of this process.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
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
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
    void Kill() { ::kill(m_pid, SIGKILL); }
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

    tervax::test::IsolatedHome home;
    TempDir dir;
    fs::path work, item, archive;
};

}  // namespace

TEST_F(CliTest, PasswordRules)
{
    // Change mode: current, new, confirmation; checks in order.
    struct Case { std::string input; int exit; const char* message; };
    const Case cases[] = {
        {"wrong\nabcd\nabcd\n", 1, "You used an incorrect password."},
        {std::string(kPassword) + "\nabcd\nabce\n", 1, "Password doen't match."},
        {std::string(kPassword) + "\nabc\nabc\n", 1, "Password length should be at least 4 characters !"},
        {std::string(kPassword) + "\n" + std::string(57, 'x') + "\n" + std::string(57, 'x') + "\n", 1,
         "Password length should be maximum 56 characters!"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ((Cli("passwd", c.input, &output)), c.exit) << c.input;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    const std::string longest(56, 'y');
    EXPECT_EQ((Cli("passwd", std::string(kPassword) + "\n" + longest + "\n" + longest + "\n")), 0);
    EXPECT_EQ((Cli("--password-stdin status " + work.string(), longest + "\n")), 0);
    std::string output;
    EXPECT_EQ((Cli("--password-stdin status " + work.string(), std::string(kPassword) + "\n", &output)), 1);
    EXPECT_NE(output.find("You used an incorrect password."), std::string::npos);
    EXPECT_EQ((Cli("bogus")), 2);
    EXPECT_EQ((Cli("lock")), 2);
}

TEST_F(CliTest, LockStatusUnlock)
{
    MakeSampleTree(item);
    const Snapshot before = Snap(work);
    const std::string path = "'" + item.string() + "'";
    std::string output;
    EXPECT_EQ((Cli("--password-stdin status " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(": plain"), std::string::npos) << output;
    // The state asked for already holds: said so, and not an error.
    EXPECT_EQ((Cli("--password-stdin unlock " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(engine::kNotLocked), std::string::npos) << output;
    EXPECT_EQ((Cli("--password-stdin lock " + path, std::string(kPassword) + "\n", &output)), 0) << output;
    EXPECT_NE(output.find("The Lock is complete"), std::string::npos) << output;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ((Cli("--password-stdin status " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(": locked"), std::string::npos) << output;
    EXPECT_EQ((Cli("--password-stdin lock " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(engine::kAlreadyLocked), std::string::npos) << output;
    EXPECT_EQ((Cli("--password-stdin unlock '" + archive.string() + "'", std::string(kPassword) + "\n", &output)), 0)
        << output;
    EXPECT_EQ(Snap(work), before);
}

TEST_F(CliTest, WithoutPasswordSetEveryJobIsRefused)
{
    tervax::test::IsolatedHome fresh;
    std::string output;
    EXPECT_EQ((Cli("--password-stdin status " + work.string(), "x\n", &output)), 1);
    EXPECT_NE(output.find("tervax-cli passwd"), std::string::npos) << output;
}

TEST_F(CliTest, FullDiskKeepsThePlainItem)
{
    MakeKillTree();
    const Snapshot before = Snap(work);
    std::string output;
    // A file-size limit for the job process: the archive cannot grow.
    const std::string limited = "sh -c 'ulimit -f 1024; exec " + std::string(TERVAX_CLI) + " --password-stdin lock \"$0\"' '" +
                                item.string() + "'";
    TempDir in("tervax-cli-in");
    writeFile(in / "in", std::string(kPassword) + "\n");
    EXPECT_EQ((runCommand(limited + " <'" + (in / "in").string() + "' 2>&1", &output)), 1);
    EXPECT_NE(output.find("No Enough space"), std::string::npos) << output;
    EXPECT_EQ(Snap(work), before);

    // The same limit on an unlock: the archive stays and nothing half-made appears.
    ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "'"), 0);
    const std::string archiveBytes = readFile(archive);
    const std::string limitedUnlock = "sh -c 'ulimit -f 1024; exec " + std::string(TERVAX_CLI) +
                                      " --password-stdin unlock \"$0\"' '" + item.string() + "'";
    EXPECT_EQ(runCommand(limitedUnlock + " <'" + (in / "in").string() + "' 2>&1", &output), 1);
    EXPECT_NE(output.find("No Enough space"), std::string::npos) << output;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"});
    EXPECT_EQ(readFile(archive), archiveBytes);
}

TEST_F(CliTest, TwoProcessesOnOneItemRunOneAfterTheOther)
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

TEST_F(CliTest, KilledAtRandomMomentsNothingIsLost)
{
    MakeKillTree();
    const Snapshot plainState = Snap(work);
    // A fixed seed by default; TERVAX_KILL_SEED explores other moments.
    const char* seed = std::getenv("TERVAX_KILL_SEED");
    std::mt19937 random(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 12345u);
    for (int round = 0; round < 6; ++round) {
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
            EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"}) << output;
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

TEST_F(CliTest, UnreadableFileKeepsThePlainItem)
{
    // Permissions do not stop root, so the job then runs as nobody.
    const bool root = ::geteuid() == 0;
    if (root && runCommand("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is needed to drop root";
    TempDir open("tervax-cli-nobody");
    const fs::path top = open.path();
    for (const char* sub : {"home", "config", "data", "runtime", "work/Item/sub"})
        fs::create_directories(top / sub);
    writeFile(top / "work/Item/readable.txt", "readable");
    writeFile(top / "work/Item/sub/secret.txt", "secret");
    const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (root) {
        ASSERT_EQ(runCommand("chown -R 65534:65534 '" + top.string() + "' && chmod 755 '" + top.string() + "'"), 0);
    }
    ::chmod((top / "runtime").c_str(), 0700);
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0);
    const std::string env = "env HOME='" + (top / "home").string() + "' XDG_CONFIG_HOME='" + (top / "config").string() +
                            "' XDG_DATA_HOME='" + (top / "data").string() + "' XDG_RUNTIME_DIR='" +
                            (top / "runtime").string() + "' ";
    TempDir in("tervax-cli-in");
    writeFile(in / "set", "abcd\nabcd\n");
    writeFile(in / "pw", "abcd\n");
    ::chmod(in.path().c_str(), 0755);
    ::chmod((in / "set").c_str(), 0644);
    ::chmod((in / "pw").c_str(), 0644);
    const std::string cli = as + env + TERVAX_CLI;
    ASSERT_EQ(runCommand(cli + " passwd <'" + (in / "set").string() + "'"), 0);
    const Snapshot before = Snap(top / "work");
    std::string output;
    EXPECT_EQ(runCommand(cli + " --password-stdin lock '" + (top / "work/Item").string() + "' <'" + (in / "pw").string() + "'", &output), 1);
    EXPECT_NE(output.find("secret.txt"), std::string::npos) << output;
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0600);
    EXPECT_EQ(readFile(top / "work/Item/sub/secret.txt"), "secret");
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0);
    EXPECT_EQ(Snap(top / "work"), before);
}

TEST_F(CliTest, ProcessesThatShareNoRuntimeFolderNeverLoseFiles)
{
    // Another user or sudo has another runtime folder; a bind mount or a
    // linked parent spells the path another way. The item's job lock must
    // still be the same one.
    MakeSampleTree(item);
    const Snapshot plainState = Snap(work);
    const fs::path otherRuntime = dir.path() / "other-runtime";
    fs::create_directories(otherRuntime);
    const fs::path linked = dir.path() / "linked";
    fs::create_directory_symlink(work, linked);
    fs::path bound = linked;
    const fs::path mountPoint = dir.path() / "bound";
    fs::create_directory(mountPoint);
    struct Unmount {
        std::string point;
        ~Unmount()
        {
            if (!point.empty())
                runCommand("umount '" + point + "'");
        }
    } unmount;
    if (::geteuid() == 0 && runCommand("mount --bind '" + work.string() + "' '" + mountPoint.string() + "' 2>/dev/null") == 0) {
        bound = mountPoint;
        unmount.point = mountPoint.string();
    }
    struct Round { const char* first; const char* second; int delayMs; fs::path other; };
    const Round rounds[] = {
        {"lock", "unlock", 0, linked}, {"unlock", "unlock", 30, bound}, {"lock", "unlock", 100, bound},
        {"unlock", "lock", 5, linked},
    };
    for (const auto& r : rounds) {
        const bool locked = fs::exists(archive);
        Child first({r.first, item.string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        Child second({r.second, (r.other / "Item").string()}, {"XDG_RUNTIME_DIR=" + otherRuntime.string()});
        ASSERT_TRUE(first.Started() && second.Started());
        const int a = first.Wait();
        const int b = second.Wait();
        // Each reports what it did; whatever the order, the item is whole
        // in exactly one form and nothing is left beside it.
        EXPECT_EQ(a, 0) << r.first << " then " << r.second << " from " << (locked ? "locked" : "plain");
        EXPECT_EQ(b, 0) << r.first << " then " << r.second << " from " << (locked ? "locked" : "plain");
        if (fs::exists(archive)) {
            EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"});
            EXPECT_TRUE(UnzipAccepts(archive));
            ASSERT_EQ(Cli("--password-stdin unlock '" + item.string() + "'"), 0);
        }
        ASSERT_EQ(Snap(work), plainState) << r.first << " then " << r.second;
        if (!locked) {
            ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "'"), 0);
        }
    }
}

TEST_F(CliTest, TwoLocksOneAfterTheOtherLeaveTheItemLocked)
{
    MakeKillTree();
    Child first({"lock", item.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Child second({"lock", item.string()});
    ASSERT_TRUE(first.Started() && second.Started());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"});
    EXPECT_TRUE(UnzipAccepts(archive));
}
