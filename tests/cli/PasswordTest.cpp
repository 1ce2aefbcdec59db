// The program password as tervax-cli checks it: one check at a time per
// user with the growing wait, a wait that fails closed, recovery that asks
// first and keeps every key, and a protection setting only the program
// turns off.
#include "cli/CliTestSupport.h"

#include "core/PasswordDelay.h"
#include "platform/FileLock.h"

#include <regex>
#include <set>

using namespace clitest;

namespace {

std::string SettingsFile()
{
    return readFile(platform::HiveFilePath(platform::Hive::CurrentUser));
}

// Whether the archive holds WinZip AES entries (strong protection; entries
// without data carry no cipher).
bool StrongEntries(const fs::path& archive)
{
    std::string output;
    return runCommand("python3 -c \"import sys,zipfile; sys.exit(0 if any(i.compress_type == 99 for i in "
                      "zipfile.ZipFile(sys.argv[1]).infolist()) else 1)\" '" +
                          archive.string() + "' 2>&1",
                      &output) == 0;
}

}  // namespace

TEST_F(CliTest, WrongPasswordsFromProcessesStartedTogetherWaitInTurn)
{
    // The password the children type is now the wrong one.
    ASSERT_EQ((Cli("passwd", std::string(kPassword) + "\nanother pw\nanother pw\n")), 0);
    constexpr int kProcesses = 4;
    const auto said = [&](int i) { return readFile(dir / ("said" + std::to_string(i))); };
    std::vector<std::unique_ptr<Child>> children;
    {
        // A check of this user's is under way: all four start and queue up
        // behind it, so that they start their turns together.
        platform::FileLock held;
        ASSERT_TRUE(held.Acquire(tervax::PasswordDelay::StatePath(), false));
        for (int i = 0; i < kProcesses; ++i) {
            children.push_back(std::make_unique<Child>(std::vector<std::string>{"recovery-key"},
                                                       std::vector<std::string>{},
                                                       (dir / ("said" + std::to_string(i))).string()));
            ASSERT_TRUE(children.back()->Started());
        }
        // A generous limit keeps a broken build from hanging the suite.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int i = 0; i < kProcesses && std::chrono::steady_clock::now() < limit;) {
            if (said(i).find("waits its turn") != std::string::npos)
                ++i;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    for (auto& child : children)
        EXPECT_EQ(child->Wait(), 1);

    // Each waited after the one before it: 1 s, 2 s, 4 s (the first had
    // nothing to wait for), never all the same wait and then all at once.
    const std::regex waits("this try waits ([0-9]+) s");
    std::multiset<int> waited;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string output = said(i);
        EXPECT_NE(output.find("You used an incorrect password."), std::string::npos) << output;
        std::smatch match;
        if (std::regex_search(output, match, waits))
            waited.insert(std::stoi(match[1]));
    }
    EXPECT_EQ(waited, (std::multiset<int>{1, 2, 4}));
    // And each wrong password was counted once.
    const std::string state = readFile(home.runtimeDir() / "tervax-password-failures");
    EXPECT_EQ(state.substr(0, state.find(' ')), std::to_string(kProcesses)) << state;
}

TEST_F(CliTest, WithoutTheWaitNoPasswordIsChecked)
{
    // The wait cannot be kept (the runtime folder is missing): the right
    // password is not even tried, and the command does nothing.
    MakeSampleTree(item);
    const Snapshot before = Snap(work);
    const fs::path missing = dir.path() / "no such folder";
    const fs::path said = dir.path() / "said";
    Child child({"lock", item.string()}, {"XDG_RUNTIME_DIR=" + missing.string()}, said.string());
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 1);
    const std::string output = readFile(said);
    EXPECT_NE(output.find("cannot be kept in " + missing.string()), std::string::npos) << output;
    EXPECT_NE(output.find("the password was not checked"), std::string::npos) << output;
    EXPECT_EQ(output.find("incorrect"), std::string::npos) << output;
    EXPECT_EQ(Snap(work), before);
}

TEST_F(CliTest, WithoutARuntimeFolderTheWaitIsKeptInAPrivateFolderOfTheCache)
{
    const fs::path cache = dir.path() / "cache";
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=" + cache.string()};
    // The children type the password that is now the wrong one.
    const auto run = [&] {
        const fs::path said = dir.path() / "said";
        Child child({"recovery-key"}, env, said.string());
        const int status = child.Wait();
        return std::make_pair(status, readFile(said));
    };
    ASSERT_EQ((Cli("passwd", std::string(kPassword) + "\nanother pw\nanother pw\n")), 0);
    EXPECT_EQ(run().first, 1);
    // The wrong password was counted there, and the next try waits.
    const fs::path state = cache / "tervax-runtime" / "tervax-password-failures";
    ASSERT_TRUE(fs::exists(state));
    EXPECT_EQ(readFile(state).substr(0, 2), "1 ");
    struct stat st{};
    ASSERT_EQ(::lstat((cache / "tervax-runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The next try waits: its failure stamped ahead of now, so the whole
    // wait is still left however late the process starts.
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch() + std::chrono::minutes(1))
                           .count();
    writeFile(state, "1 " + std::to_string(ahead) + "\n");
    const auto [status, output] = run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("this try waits 1 s"), std::string::npos) << output;
    EXPECT_EQ(readFile(state).substr(0, 2), "2 ");

    // Made first by another user, it is refused, and no password is checked.
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder needs root to make";
    fs::remove_all(cache / "tervax-runtime");
    fs::create_directories(cache / "tervax-runtime");
    ASSERT_EQ(::chown((cache / "tervax-runtime").c_str(), 65534, 65534), 0);
    const auto [refused, said] = run();
    EXPECT_EQ(refused, 1);
    EXPECT_NE(said.find("is not a folder of yours"), std::string::npos) << said;
    EXPECT_NE(said.find("the password was not checked"), std::string::npos) << said;
    EXPECT_EQ(said.find("incorrect"), std::string::npos) << said;
}

TEST_F(CliTest, RecoverAsksForThePasswordAndKeepsEveryKey)
{
    const std::string pw = std::string(kPassword) + "\n";
    std::string output;
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    const std::string first = LastLine(output);
    fs::create_directories(item);
    writeFile(item / "data.txt", "locked under the first key\n");
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", pw, &output)), 0) << output;

    // An archive under a second key, made by the same user elsewhere.
    const fs::path other = work / "Other";
    const fs::path otherArchive = work / "Other.____dwl";
    std::string second;
    {
        tervax::test::IsolatedHome elsewhere;
        ASSERT_EQ((Cli("passwd", "elsewhere\nelsewhere\n")), 0);
        ASSERT_EQ((Cli("--password-stdin protection strong", "elsewhere\n", &output)), 0) << output;
        second = LastLine(output);
        fs::create_directories(other);
        writeFile(other / "data.txt", "locked under the second key\n");
        ASSERT_EQ((Cli("--password-stdin lock '" + other.string() + "'", "elsewhere\n", &output)), 0) << output;
    }
    platform::ResetRegistryCache();
    ASSERT_NE(first, second);

    // With a key stored, recovering another one asks for the password
    // first: without it nothing changes.
    const std::string settings = SettingsFile();
    EXPECT_EQ((Cli("recover '" + otherArchive.string() + "'", second + "\nnew pw 1\nnew pw 1\n", &output)), 1);
    EXPECT_NE(output.find("You used an incorrect password."), std::string::npos) << output;
    EXPECT_EQ(SettingsFile(), settings);
    tervax::PasswordDelay::Succeeded();  // as if the wait after it were over
    ASSERT_EQ((Cli("recover '" + otherArchive.string() + "'", pw + second + "\nnew pw 1\nnew pw 1\n", &output)), 0)
        << output;
    EXPECT_NE(output.find("kept"), std::string::npos) << output;
    // A new password seals both again.
    ASSERT_EQ((Cli("passwd", "new pw 1\nnew pw 2\nnew pw 2\n")), 0);

    // The archive under the first key is read, and its seal checked, with
    // that key: an altered one is "changed", not "another key".
    const std::string locked = readFile(archive);
    std::string altered = locked;
    const std::size_t central = locked.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    altered[central - 16 - 3] = static_cast<char>(altered[central - 16 - 3] ^ 1);
    writeFile(archive, altered);
    EXPECT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", "new pw 2\n", &output)), 1);
    EXPECT_NE(output.find("changed after it was locked"), std::string::npos) << output;
    EXPECT_EQ(output.find("another archive key"), std::string::npos) << output;
    fs::remove_all(item);
    writeFile(archive, locked);
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "' '" + other.string() + "'", "new pw 2\n", &output)),
              0)
        << output;
    EXPECT_EQ(readFile(item / "data.txt"), "locked under the first key\n");
    EXPECT_EQ(readFile(other / "data.txt"), "locked under the second key\n");

    // New archives go under the recovered key, the one shown.
    ASSERT_EQ((Cli("--password-stdin recovery-key", "new pw 2\n", &output)), 0) << output;
    EXPECT_EQ(output, second + "\n");
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", "new pw 2\n", &output)), 0) << output;
    EXPECT_EQ(runCommand("7zz t -p'" + second + "' '" + archive.string() + "' >/dev/null 2>&1"), 0);
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", "new pw 2\n", &output)), 0) << output;
}

TEST_F(CliTest, ProtectionEditedOutsideTheProgramStaysStrong)
{
    const std::string pw = std::string(kPassword) + "\n";
    std::string output;
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    MakeSampleTree(item);

    // The settings file edited by hand: the lock stays strong and says so.
    const std::string strong = SettingsFile();
    const std::string on = "\"Protection\"=dword:00000001";
    ASSERT_NE(strong.find(on), std::string::npos) << strong;
    std::string edited = strong;
    edited.replace(edited.find(on), on.size(), "\"Protection\"=dword:00000000");
    writeFile(platform::HiveFilePath(platform::Hive::CurrentUser), edited);
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", pw, &output)), 0) << output;
    EXPECT_NE(output.find("the protection setting was changed outside the program"), std::string::npos) << output;
    EXPECT_TRUE(StrongEntries(archive));
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", pw, &output)), 0) << output;

    // The program's own switch holds, in both directions.
    ASSERT_EQ((Cli("--password-stdin protection classic", pw, &output)), 0) << output;
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", pw, &output)), 0) << output;
    EXPECT_EQ(output.find("changed outside"), std::string::npos) << output;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_FALSE(StrongEntries(archive));
    ASSERT_EQ((Cli("--password-stdin unlock --allow-classic '" + item.string() + "'", pw, &output)), 0) << output;
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    EXPECT_EQ(SettingsFile(), strong) << "strong again: the settings as they were";
}
