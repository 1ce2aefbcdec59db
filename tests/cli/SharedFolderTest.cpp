// The user's items in a folder another user may write into (a sticky 1777
// folder like /tmp): what she puts there never makes the user's own
// commands delete the user's data, and she cannot hold the user's jobs up.
#include <sys/sysmacros.h>

#include "cli/CliTestSupport.h"
#include "core/CMD5.h"
#include "engine/HelperFiles.h"

namespace clitest {
namespace {

constexpr uid_t kOther = 65534;
const std::string kAsOther = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

class SharedFolderTest : public CliTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 ||
            runCommand("command -v setpriv >/dev/null && command -v flock >/dev/null && command -v python3 >/dev/null") != 0)
            GTEST_SKIP() << "needs root, setpriv, flock and python3 to act as a second user";
        CliTest::SetUp();
        ::chmod(dir.path().c_str(), 0755);
        shared = dir.path() / "shared";
        fs::create_directories(shared);
        ::chmod(shared.c_str(), 01777);
        notes = shared / "Notes.txt";
        writeFile(notes, kText);
        ::chmod(notes.c_str(), 0644);
        ::chmod(staging.path().c_str(), 0755);
    }

    // A file the other user writes into the shared folder.
    void OtherWrites(const fs::path& path, const std::string& bytes)
    {
        const fs::path from = staging / "bytes";
        writeFile(from, bytes);
        ::chmod(from.c_str(), 0644);
        ASSERT_EQ(runCommand(kAsOther + "cp '" + from.string() + "' '" + path.string() + "'"), 0) << path;
        fs::remove(from);
    }
    // An unencrypted archive of hers holding `name` with `content`.
    void OtherArchive(const fs::path& path, const std::string& name, const std::string& content)
    {
        writeFile(staging / "content", content);
        const fs::path made = staging / "made.zip";
        ASSERT_EQ(runCommand("python3 -c 'import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                             "    z.writestr(sys.argv[2], open(sys.argv[3], \"rb\").read())' '" +
                             made.string() + "' '" + name + "' '" + (staging / "content").string() + "'"),
                  0);
        OtherWrites(path, readFile(made));
        fs::remove(made);
    }
    // What the earlier version wrote as a marker: its first line and a record.
    static std::string OldMarker(const std::string& record)
    {
        return "tervax-security work file 1\n" + record + "\n";
    }
    static std::string IdText(const fs::path& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    }
    static uid_t OwnerOf(const fs::path& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_uid;
    }

    static constexpr const char* kText = "the user's own text\n";
    TempDir staging{"tervax-shared-in"};
    fs::path shared, notes;
};

TEST_F(SharedFolderTest, AForgedRemovalMarkerBesideTheUsersFileRemovesNothing)
{
    // She plants her own archive holding the same file and a removal
    // marker naming it (as the earlier version wrote them).
    const fs::path hers = shared / "Notes.txt.____dwl";
    OtherArchive(hers, "Notes.txt", kText);
    const auto stamp = engine::HelperFiles::StampOf(hers.string());
    ASSERT_TRUE(stamp);
    const fs::path marker = shared / ".Notes.txt.tvxremove.tmp";
    OtherWrites(marker, OldMarker("remove " + IdText(hers) + " 0 0 " + std::to_string(stamp->size) + " " + stamp->digest));
    // The same with a marker of today's form whose MAC she cannot make.
    const std::string forged = std::string(engine::HelperFiles::kSignature) + "remove " + IdText(hers) + " 0 0 " +
                               std::to_string(stamp->size) + " " + stamp->digest + " " + std::string(32, '0') + " " +
                               std::string(64, '0') + "\n";
    for (const std::string& bytes : {std::string(), forged}) {
        if (!bytes.empty()) {
            fs::remove(marker);
            OtherWrites(marker, bytes);
        }
        const Snapshot before = Snap(shared);
        std::string output;
        EXPECT_EQ(Cli("--password-stdin lock '" + notes.string() + "'", std::string(kPassword) + "\n", &output), 1)
            << output;
        EXPECT_EQ(readFile(notes), kText) << output;
        EXPECT_NE(output.find(marker.string() + " has the name of one of the program's work files but was not made by "
                                                "this program for you; it was left alone"),
                  std::string::npos)
            << output;
        EXPECT_EQ(Snap(shared), before);
        EXPECT_EQ(OwnerOf(marker), kOther);
        EXPECT_FALSE(fs::exists(shared / kJobLockFile));
    }
}

TEST_F(SharedFolderTest, AForgedUnlockMarkerBesideASealedStrongArchiveDeletesNothing)
{
    std::string output;
    const std::string pw = std::string(kPassword) + "\n";
    ASSERT_EQ(Cli("--password-stdin protection strong", pw, &output), 0) << output;
    ASSERT_EQ(Cli("--password-stdin lock '" + notes.string() + "'", pw, &output), 0) << output;
    const fs::path archivePath = shared / "Notes.txt.____dwl";
    const std::string sealed = readFile(archivePath);
    // She read the text while it was readable; her file holds the same
    // bytes, and an old-form unlock marker names her file and the archive.
    OtherWrites(notes, kText);
    const fs::path marker = shared / ".Notes.txt.tvxunlocked.tmp";
    OtherWrites(marker, OldMarker("unlock " + IdText(archivePath) + " " + IdText(notes)));
    const Snapshot before = Snap(shared);
    EXPECT_EQ(Cli("--password-stdin unlock '" + notes.string() + "'", pw, &output), 1) << output;
    EXPECT_NE(output.find(marker.string() + " has the name of one of the program's work files but was not made by "
                                            "this program for you; it was left alone"),
              std::string::npos)
        << output;
    ASSERT_TRUE(fs::exists(archivePath));
    EXPECT_EQ(readFile(archivePath), sealed);
    EXPECT_EQ(Snap(shared), before);
    EXPECT_EQ(OwnerOf(notes), kOther);

    // Once her files are gone the user's archive unlocks as ever.
    fs::remove(marker);
    fs::remove(notes);
    ASSERT_EQ(Cli("--password-stdin unlock '" + notes.string() + "'", pw, &output), 0) << output;
    EXPECT_EQ(readFile(notes), kText);
    EXPECT_EQ(OwnerOf(notes), 0u);
}

// The other user holds the flock of the shared folder until the test ends.
class FolderHolder {
public:
    explicit FolderHolder(const fs::path& folder) : m_folder(folder)
    {
        // -o: the lock stays with flock itself, not with the command it runs.
        std::vector<std::string> all{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "flock",   "-o",            folder.string(),  "sleep", "600"};
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "setpriv", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~FolderHolder()
    {
        if (m_pid <= 0)
            return;
        std::ifstream children("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children");
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        for (pid_t child = 0; children >> child;)
            ::kill(child, SIGKILL);
    }
    pid_t Pid() const { return m_pid; }
    // Whether /proc/locks lists a lock on the folder: granted ("->" absent)
    // or waited for.
    bool Listed(bool waiter) const
    {
        struct stat st {};
        ::stat(m_folder.c_str(), &st);
        char where[64];
        std::snprintf(where, sizeof where, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find(where) != std::string::npos && (line.find("->") != std::string::npos) == waiter)
                return true;
        return false;
    }
    bool Holds() const
    {
        for (int i = 0; i < 3000 && m_pid > 0; ++i) {
            if (Listed(false))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    fs::path m_folder;
    pid_t m_pid = -1;
};

// Waits for a child a guard's while (a hung job fails the test instead of
// hanging it); its exit code, or -2 when it had to be killed.
int WaitGuarded(Child& child, pid_t pid)
{
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Kill();
    child.Wait();
    return -2;
}

TEST_F(SharedFolderTest, AFolderAnotherUserHoldsEndsTheJobNamingHerAndASignalStopsTheWait)
{
    FolderHolder holder(shared);
    ASSERT_TRUE(holder.Holds());
    const Snapshot before = Snap(shared);
    const fs::path log = staging / "log";

    // The wait is bounded, and the job says who holds the folder.
    {
        Child job({"lock", notes.string()}, {}, log.string());
        ASSERT_TRUE(job.Started());
        EXPECT_EQ(WaitGuarded(job, job.Id()), 1);
        const std::string output = readFile(log);
        EXPECT_NE(output.find("the job lock on " + shared.string() + " cannot be taken: a job of user 65534, process " +
                              std::to_string(holder.Pid()) + ", holds this folder; try again when it ends"),
                  std::string::npos)
            << output;
        EXPECT_EQ(Snap(shared), before);
    }
    // SIGTERM while it waits stops it at once, nothing changed.
    {
        Child job({"lock", notes.string()}, {}, log.string());
        ASSERT_TRUE(job.Started());
        bool waits = false;
        for (int i = 0; i < 3000 && !waits; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            waits = holder.Listed(true);
        }
        ASSERT_TRUE(waits);
        job.Signal(SIGTERM);
        EXPECT_EQ(WaitGuarded(job, job.Id()), 130);
        const std::string output = readFile(log);
        EXPECT_NE(output.find("interrupted: nothing changed"), std::string::npos) << output;
        EXPECT_EQ(Snap(shared), before);
    }
    EXPECT_FALSE(fs::exists(shared / kJobLockFile));
    EXPECT_EQ(readFile(notes), kText);
}

}  // namespace
}  // namespace clitest
