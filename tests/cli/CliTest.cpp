/*
 * Runs the command-line program as a child process and judges it only by its exit status, the text
 * it prints and the files it leaves. The CliTest fixture provides a work folder, an item in it and
 * the path of that item's archive. Most tests take a Snap of the folder first and compare it
 * afterwards, so any lost, altered or leftover file fails them. The support helpers start the
 * program with a command line and standard input, keep long-running children that can be
 * signalled, simulate network shares and run jobs as an unprivileged user. The tests cover
 * passwords, locking and unlocking, races between processes, interruption, strong protection with
 * its recovery key and seal, and the output conventions that scripts depend on.
 */
#include "cli/CliTestSupport.h"

using namespace clitest;

TEST_F(CliTest, PasswordRules)
{
    // Change mode: current, new, confirmation; checks in order.
    struct Case { std::string input; int exit; const char* message; };
    // Each case breaks a single rule, so its message must be that rule's. 4 and 56 characters are
    // the bounds, which is why abc (3 characters) and 57 x's fail.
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
    // 56 characters are accepted. From here on the password is this string, so the
    // classic-protection call below succeeds with it and the old kPassword is refused.
    EXPECT_EQ((Cli("passwd", std::string(kPassword) + "\n" + longest + "\n" + longest + "\n")), 0);
    // Classic protection asks for the password and, already on, changes nothing.
    EXPECT_EQ((Cli("--password-stdin protection classic", longest + "\n")), 0);
    std::string output;
    EXPECT_EQ((Cli("--password-stdin protection classic", std::string(kPassword) + "\n", &output)), 1);
    EXPECT_NE(output.find("You used an incorrect password."), std::string::npos);
    // Exit 2 marks a usage error: an unknown command, or lock with no PATH.
    EXPECT_EQ((Cli("bogus")), 2);
    EXPECT_EQ((Cli("lock")), 2);
}

TEST_F(CliTest, LockStatusUnlock)
{
    MakeSampleTree(item);
    const Snapshot before = Snap(work);
    // The path goes in single quotes, as on every command line these tests build, so that a name
    // with spaces stays one argument.
    const std::string path = "'" + item.string() + "'";
    std::string output;
    EXPECT_EQ((Cli("--password-stdin status " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(": plain"), std::string::npos) << output;
    // The state asked for already holds: said so, and not an error.
    EXPECT_EQ((Cli("--password-stdin unlock " + path, std::string(kPassword) + "\n", &output)), 0);
    // Unlocking an item that is not locked exits 0 with a notice; locking a locked one, below,
    // does the same.
    EXPECT_NE(output.find(engine::kNotLocked), std::string::npos) << output;
    EXPECT_EQ((Cli("--password-stdin lock " + path, std::string(kPassword) + "\n", &output)), 0) << output;
    EXPECT_NE(output.find("The Lock is complete"), std::string::npos) << output;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ((Cli("--password-stdin status " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(": locked"), std::string::npos) << output;
    EXPECT_EQ((Cli("--password-stdin lock " + path, std::string(kPassword) + "\n", &output)), 0);
    EXPECT_NE(output.find(engine::kAlreadyLocked), std::string::npos) << output;
    // Unlock also accepts the archive's own path, not only the item's.
    EXPECT_EQ((Cli("--password-stdin unlock '" + archive.string() + "'", std::string(kPassword) + "\n", &output)), 0)
        << output;
    // Lock and unlock must end where they began; the snapshot compares the whole work folder with
    // the one taken at the start.
    EXPECT_EQ(Snap(work), before);
}

TEST_F(CliTest, WithoutPasswordSetEveryJobIsRefused)
{
    tervax::test::IsolatedHome fresh;
    std::string output;
    // IsolatedHome gives the child a home where no password was ever set, so the lock is refused
    // with exit 1 and the message names the passwd command to run first.
    EXPECT_EQ((Cli("--password-stdin lock " + work.string(), "x\n", &output)), 1);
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
    // ulimit -f caps the size of any file the exec'd program writes, so the archive cannot grow.
    // The item path reaches the inner command as $0, the first word after the sh -c script. The
    // job must exit 1 with the disk-full message, and the unchanged snapshot shows the plain item
    // survived with no partial archive beside it.
    EXPECT_EQ((runCommand(limited + " <'" + (in / "in").string() + "' 2>&1", &output)), 1);
    EXPECT_NE(output.find("No Enough space"), std::string::npos) << output;
    EXPECT_EQ(Snap(work), before);

    // The same limit on an unlock: the archive stays and nothing half-made appears.
    ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "'"), 0);
    // The lock before this passes no input, yet succeeds with --password-stdin, so Cli feeds the
    // password line when none is given.
    const std::string archiveBytes = readFile(archive);
    const std::string limitedUnlock = "sh -c 'ulimit -f 1024; exec " + std::string(TERVAX_CLI) +
                                      " --password-stdin unlock \"$0\"' '" + item.string() + "'";
    EXPECT_EQ(runCommand(limitedUnlock + " <'" + (in / "in").string() + "' 2>&1", &output), 1);
    EXPECT_NE(output.find("No Enough space"), std::string::npos) << output;
    // Only the archive remains, byte for byte: the failed extraction left neither a half-made item
    // nor a work folder.
    EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"});
    EXPECT_EQ(readFile(archive), archiveBytes);
}

TEST_F(CliTest, TwoProcessesOnOneItemRunOneAfterTheOther)
{
    RaceTwoLocks();
}

TEST_F(CliTest, KilledAtRandomMomentsNothingIsLost)
{
    KillAndRerun(6);
}

TEST_F(CliTest, OnANetworkShareJobsTakeTheLockFileAndLoseNothing)
{
    // The simulated share lasts as long as the returned object. With flock in its list the folder
    // lock is refused, as the lock-file waiting test below relies on, so jobs here take the job
    // lock file instead.
    const auto share = NetShare("flock,rename,fsync");
    MakeSampleTree(item);
    const Snapshot plainState = Snap(work);
    std::string output;
    ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "'", std::string(kPassword) + "\n", &output), 0) << output;
    // The lock file goes with the job that held it.
    EXPECT_EQ(Names(work), LockedNames());
    EXPECT_TRUE(UnzipAccepts(archive));
    // An empty one (what a crash leaves) serves too, and goes.
    writeFile(work / kJobLockFile, "");
    ASSERT_EQ(Cli("--password-stdin unlock '" + item.string() + "'", std::string(kPassword) + "\n", &output), 0) << output;
    EXPECT_EQ(Snap(work), plainState);
    fs::remove_all(item);

    // The race and the kill scenarios of the local tests run again on the share.
    RaceTwoLocks();
    fs::remove_all(item);
    KillAndRerun(3);
}

// Whether a process waits for a record lock on the file with inode `inode`.
bool SomeoneWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    // /proc/locks prints the file as major:minor:inode followed by a space. The leading colon and
    // the trailing space make inode 12 match ":12 " but not 512 or 123.
    const std::string tag = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos)
            return true;
    return false;
}

TEST_F(CliTest, AJobOnTheLockFileWaitsForAJobOnTheFolder)
{
    // A job whose folder lock works runs first; then a job of a process
    // whose folder lock is refused (a share, another user's drop folder)
    // asks for the same item. It must wait, though no lock file existed
    // when the first job began.
    MakeSampleTree(item);
    engine::PathLock folderJob;
    // This process takes the folder lock itself, and OnLockFile being false shows it did not fall
    // back to the lock file.
    ASSERT_TRUE(folderJob.Acquire(item.string()));
    ASSERT_FALSE(folderJob.OnLockFile());
    std::unique_ptr<Child> shareJob;
    {
        // Only the child starts under the simulated share, so its folder lock is refused and it
        // turns to the lock file, while this process keeps its folder lock.
        const auto share = NetShare("flock");
        shareJob = std::make_unique<Child>(std::vector<std::string>{"lock", item.string()});
    }
    ASSERT_TRUE(shareJob->Started());
    struct stat st {};
    // The lock file now exists, made by the child; its inode is what /proc/locks will show the
    // child waiting on.
    ASSERT_EQ(::stat((work / kJobLockFile).c_str(), &st), 0);
    bool waits = false;
    // Polls every 10 ms for up to 6000 rounds, about a minute, and stops early if the archive
    // appears, which would mean the child went ahead without waiting.
    for (int i = 0; i < 6000 && !waits && !fs::exists(archive); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waits = SomeoneWaitsOn(st.st_ino);
    }
    EXPECT_TRUE(waits);
    EXPECT_FALSE(fs::exists(archive));
    // Releasing the folder lock lets the waiting child finish. LockedNames afterwards shows the
    // lock file left with its job.
    folderJob.Release();
    EXPECT_EQ(shareJob->Wait(), 0);
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_EQ(Names(work), LockedNames());
}

TEST_F(CliTest, WhereNoLockCanBeHadTheJobFailsNamingTheFileSystem)
{
    MakeSampleTree(item);
    const Snapshot before = Snap(work);
    std::string output;
    {
        // No lock service on the server: record locks are refused too.
        const auto share = NetShare("flock,record");
        // With record locks refused as well, no lock of any kind can be had, so the job must exit
        // 1 before touching the item.
        EXPECT_EQ(Cli("--password-stdin lock '" + item.string() + "'", std::string(kPassword) + "\n", &output), 1);
    }
    EXPECT_NE(output.find("cannot be taken"), std::string::npos) << output;
    EXPECT_NE(output.find("file system: look at"), std::string::npos) << output;
    // The message names the file system as FileSystemOf reports it for the work folder, so the
    // user knows where to look.
    EXPECT_NE(output.find(platform::FileSystemOf(work.string()).name), std::string::npos) << output;
    // Removed by hand before comparing; fs::remove returns false without error when nothing is
    // there.
    fs::remove(work / kJobLockFile);
    EXPECT_EQ(Snap(work), before);

    // A user's file, link or folder under the lock file's name is left
    // alone, and the job does not go on without a lock.
    const auto share = NetShare("flock");
    // This share refuses only flock, so the lock file itself would work. The job must still refuse
    // a name it finds already taken and leave it as it was.
    struct Case { const char* what; std::function<void()> make; };
    const Case cases[] = {
        {"file", [&] { writeFile(work / kJobLockFile, "my notes"); }},
        {"link", [&] { fs::create_symlink(item / "a.txt", work / kJobLockFile); }},
        {"folder", [&] { fs::create_directory(work / kJobLockFile); }},
    };
    for (const auto& c : cases) {
        c.make();
        const Snapshot users = Snap(work);
        EXPECT_EQ(Cli("--password-stdin lock '" + item.string() + "'", std::string(kPassword) + "\n", &output), 1) << c.what;
        EXPECT_NE(output.find("was not made by this program for you"), std::string::npos) << c.what << output;
        EXPECT_EQ(Snap(work), users) << c.what;
        // fs::remove deletes the symlink rather than the a.txt it points to, and deletes the
        // folder because it is empty.
        fs::remove(work / kJobLockFile);
    }
}


TEST_F(CliTest, UnreadableFileKeepsThePlainItem)
{
    // NobodyCli runs jobs after dropping root to an unprivileged user; without setpriv the test
    // cannot run.
    if (!NobodyCli::Possible())
        GTEST_SKIP() << "setpriv is needed to drop root";
    NobodyCli nobody;
    ASSERT_TRUE(nobody.ready);
    const fs::path top = nobody.top;
    fs::create_directories(top / "work/Item/sub");
    writeFile(top / "work/Item/readable.txt", "readable");
    writeFile(top / "work/Item/sub/secret.txt", "secret");
    NobodyCli::Give(top / "work");
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0);
    // The snapshot is taken with secret.txt already at mode 0, unreadable to the job's user while
    // the rest of the tree can be read.
    const Snapshot before = Snap(top / "work");
    std::string output;
    // The lock fails with exit 1 and names the file it could not read.
    EXPECT_EQ(nobody.Job("lock", top / "work/Item", &output), 1);
    EXPECT_NE(output.find("secret.txt"), std::string::npos) << output;
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0600);
    // Read access comes back only to check the content, then mode 0 is restored, because the
    // snapshot was taken with it.
    EXPECT_EQ(readFile(top / "work/Item/sub/secret.txt"), "secret");
    ::chmod((top / "work/Item/sub/secret.txt").c_str(), 0);
    EXPECT_EQ(Snap(top / "work"), before);
}

TEST_F(CliTest, ItemsInAFolderThatCanBeWrittenButNotReadLockAndUnlock)
{
    // A drop folder (mode 0300): its folder lock cannot be taken, since
    // the folder cannot be opened; the job lock file can.
    if (!NobodyCli::Possible())
        GTEST_SKIP() << "setpriv is needed to drop root";
    NobodyCli nobody;
    ASSERT_TRUE(nobody.ready);
    const fs::path drop = nobody.top / "work/drop";
    fs::create_directories(drop / "Item/sub");
    writeFile(drop / "Item/sub/a.txt", "a");
    writeFile(drop / "Note.txt", "note");
    NobodyCli::Give(drop);
    const Snapshot before = Snap(drop);
    ::chmod(drop.c_str(), 0300);
    // Mode 0300 lets the user write into and enter the folder but not list it. A folder item and a
    // file item both lock and unlock there through the job lock file.
    for (const char* name : {"Item", "Note.txt"}) {
        std::string output;
        EXPECT_EQ(nobody.Job("lock", drop / name, &output), 0) << name << output;
        EXPECT_EQ(nobody.Job("unlock", drop / name, &output), 0) << name << output;
    }
    ::chmod(drop.c_str(), 0700);
    // Read access comes back before the snapshot, which has to list the folder.
    EXPECT_EQ(Snap(drop), before);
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
    // Unmounts in its destructor, so an ASSERT that leaves the test early still removes the bind
    // mount.
    struct Unmount {
        std::string point;
        ~Unmount()
        {
            if (!point.empty())
                runCommand("umount '" + point + "'");
        }
    } unmount;
    // A bind mount needs root. Where it cannot be made, bound stays the symlinked path, and those
    // rounds reach the item that way instead.
    if (::geteuid() == 0 && runCommand("mount --bind '" + work.string() + "' '" + mountPoint.string() + "' 2>/dev/null") == 0) {
        bound = mountPoint;
        unmount.point = mountPoint.string();
    }
    struct Round { const char* first; const char* second; int delayMs; fs::path other; };
    // The rounds start plain, locked, plain, locked: a round that began plain is locked again at
    // its end, and one that began locked is left plain. The delays vary which process reaches the
    // item first.
    const Round rounds[] = {
        {"lock", "unlock", 0, linked}, {"unlock", "unlock", 30, bound}, {"lock", "unlock", 100, bound},
        {"unlock", "lock", 5, linked},
    };
    for (const auto& r : rounds) {
        const bool locked = fs::exists(archive);
        Child first({r.first, item.string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        // The second process gets a runtime folder of its own and reaches the item through another
        // path, so no lock tied to the runtime folder or to the path's text would be shared
        // between the two.
        Child second({r.second, (r.other / "Item").string()}, {"XDG_RUNTIME_DIR=" + otherRuntime.string()});
        ASSERT_TRUE(first.Started() && second.Started());
        // Both must exit 0 whatever the order: a process that finds the item already in the state
        // it asks for reports that and succeeds, as LockStatusUnlock shows.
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
        // Only a round that started plain is locked again here, which is what makes the starting
        // states alternate.
        if (!locked) {
            ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "'"), 0);
        }
    }
}

TEST_F(CliTest, TwoLocksOneAfterTheOtherLeaveTheItemLocked)
{
    MakeKillTree();
    Child first({"lock", item.string()});
    // The second lock starts 300 ms after the first, on the same item. Both must exit 0, and a
    // single readable archive must remain, however the two overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Child second({"lock", item.string()});
    ASSERT_TRUE(first.Started() && second.Started());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Item.____dwl"});
    EXPECT_TRUE(UnzipAccepts(archive));
}

TEST(CliHelp, HelpVersionAndUsageErrors)
{
    std::string output;
    // The general help exits 0 and must list every command's synopsis, the password option,
    // --version and the exit statuses.
    EXPECT_EQ((Cli("--help", "", &output)), 0);
    for (const char* word : {"usage: tervax-cli", "lock PATH...", "unlock PATH...", "status [--json | -0] PATH...", "passwd",
                             "--password-stdin", "--version", "Exit status"})
        EXPECT_NE(output.find(word), std::string::npos) << word;
    // Help after a command is that command's help, before any password.
    std::string lockHelp, again;
    // The input is empty, yet the help after "lock /nowhere" exits 0, so a command's help is
    // answered before any password is read or the path is looked at.
    EXPECT_EQ((Cli("lock /nowhere --help", "", &lockHelp)), 0);
    EXPECT_EQ(lockHelp.rfind("usage: tervax-cli [--password-stdin] [-q | -v] lock PATH...\n", 0), 0u) << lockHelp;
    EXPECT_EQ(lockHelp.find("unlock"), std::string::npos) << lockHelp;

    EXPECT_EQ((Cli("--version", "", &output)), 0);
    // The version line starts with the program's name and ends with a newline.
    EXPECT_EQ(output.rfind("tervax-cli (Tervax Security) ", 0), 0u) << output;
    EXPECT_EQ(output.back(), '\n');

    EXPECT_EQ((Cli("--bogus", "", &output)), 2);
    // This output includes standard error: the exact two-line usage error for an unknown option,
    // with no other text.
    EXPECT_EQ(output, "tervax-cli: unknown option --bogus\nTry 'tervax-cli --help' for more information.\n");
}

namespace {

bool SettingExists(const std::string& name)
{
    // Each call opens the settings key afresh after resetting the registry cache. It is true only
    // when both the key and the named value are found.
    platform::ResetRegistryCache();
    platform::RegKey key;
    platform::RegValue value;
    return key.Open(platform::Hive::CurrentUser, CTervaxSettings::KeyPath()) == platform::kRegSuccess &&
           key.QueryValue(name, value) == platform::kRegSuccess;
}

}  // namespace

TEST_F(CliTest, StrongProtectionRecoveryKeyAndPasswordChange)
{
    const std::string pw = std::string(kPassword) + "\n";
    const fs::path classic = work / "Classic", strong = work / "Strong";
    MakeSampleTree(classic);
    fs::create_directories(strong / "sub");
    writeFile(strong / "a.txt", std::string(20000, 'a'));
    writeFile(strong / "sub" / "b.bin", "\x01\x02\x03 binary");
    const Snapshot before = Snap(work);
    std::string output;
    // A classic archive is made before strong protection is on, so that the later steps can check
    // how strong mode treats it.
    ASSERT_EQ((Cli("--password-stdin lock '" + classic.string() + "'", pw, &output)), 0) << output;

    // Turned on for the first time: the key alone on the last line; the
    // digest leaves the settings.
    ASSERT_TRUE(SettingExists("Password"));
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    // The first switch to strong prints the recovery key as the last line of output, and Normalise
    // must accept it as a key.
    const std::string key = LastLine(output);
    ASSERT_FALSE(tervax::RecoveryKey::Normalise(key).Empty()) << output;
    EXPECT_FALSE(SettingExists("Password"));
    EXPECT_EQ(output.find("Rxpe4083"), std::string::npos);
    ASSERT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 0) << output;
    EXPECT_EQ(output, key + "\n");
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    EXPECT_EQ(output.find(key), std::string::npos);  // shown once; the same key stays
    ASSERT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 0);
    EXPECT_EQ(output, key + "\n");

    // Strong archives open with the recovery key in peers.
    ASSERT_EQ((Cli("--password-stdin lock '" + strong.string() + "'", pw, &output)), 0) << output;
    const std::string a = "'" + (work / "Strong.____dwl").string() + "'";
    // Other tools must open the strong archive with the recovery key as passphrase. One tests it,
    // Python looks for an entry with compression method 99, which the zip format uses for
    // AES-encrypted entries, and another extracts it whole.
    EXPECT_EQ(runCommand("7zz t -p'" + key + "' " + a + " 2>&1", &output), 0) << output;
    EXPECT_EQ(runCommand("python3 -c \"import sys,zipfile; sys.exit(0 if any(i.compress_type == 99 for i in "
                         "zipfile.ZipFile(sys.argv[1]).infolist()) else 1)\" " + a + " 2>&1", &output),
              0) << output;
    const fs::path peer = dir.path() / "peer";
    fs::create_directories(peer);
    ASSERT_EQ(runCommand("cd '" + peer.string() + "' && bsdtar -x --passphrase '" + key + "' -f " + a + " 2>&1", &output),
              0) << output;
    EXPECT_EQ(readFile(peer / "Strong" / "a.txt"), std::string(20000, 'a'));

    // A new password seals the same key again; old classic and new strong
    // archives both unlock with it.
    const std::string fresh = "another pw";
    ASSERT_EQ((Cli("passwd", pw + fresh + "\n" + fresh + "\n", &output)), 0) << output;
    // Once passwd has run, the old password no longer opens the stored key.
    EXPECT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 1);
    // After the wrong one the next try waits its turn, and says so.
    ASSERT_EQ((Cli("--password-stdin recovery-key", fresh + "\n", &output)), 0) << output;
    EXPECT_NE(output.find("waits 1 s"), std::string::npos) << output;
    EXPECT_EQ(LastLine(output), key);
    // After the change, the password digest still stays out of the settings.
    EXPECT_FALSE(SettingExists("Password"));
    // Strong mode unlocks a classic archive only when told to.
    EXPECT_EQ((Cli("--password-stdin unlock '" + classic.string() + "'", fresh + "\n", &output)), 1);
    EXPECT_NE(output.find("--allow-classic"), std::string::npos) << output;
    // With --allow-classic, one call unlocks both the classic and the strong archive, and the
    // folder matches the snapshot from the start.
    ASSERT_EQ((Cli("--password-stdin unlock --allow-classic '" + classic.string() + "' '" + strong.string() + "'",
                   fresh + "\n", &output)),
              0) << output;
    EXPECT_EQ(Snap(work), before);

    // Back to classic: new archives use the traditional cipher again.
    ASSERT_EQ((Cli("--password-stdin protection classic", fresh + "\n", &output)), 0) << output;
    ASSERT_EQ((Cli("--password-stdin lock '" + strong.string() + "'", fresh + "\n", &output)), 0) << output;
    EXPECT_TRUE(UnzipAccepts(work / "Strong.____dwl"));
}

TEST_F(CliTest, StrongArchiveWithoutItsKeyIsKeptUntilRecovered)
{
    const std::string pw = std::string(kPassword) + "\n";
    fs::create_directories(item);
    writeFile(item / "data.txt", "precious\n");
    std::string output;
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    const std::string key = LastLine(output);
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", pw, &output)), 0) << output;
    const std::string locked = readFile(archive);

    // Altered data or authentication code: damage, the archive stays.
    {
        // The first local header is 30 bytes plus its name length (read at offset 26) and
        // extra-field length (at offset 28), so data points past it and the search for data.txt
        // finds that entry's own header.
        const std::size_t data = 30 + static_cast<unsigned char>(locked[26]) + static_cast<unsigned char>(locked[28]);
        const std::size_t central = locked.find("PK\x01\x02");
        std::size_t entryData = locked.find("data.txt", data);
        ASSERT_NE(entryData, std::string::npos);
        entryData = locked.find("AE", entryData) + 5 + 18;  // past the AES field, salt and verifier
        // One bit is flipped at each of two places: the first byte of data.txt's encrypted data,
        // and a byte shortly before the central directory. Each altered copy is tried on its own.
        for (std::size_t at : {entryData, central - 16 - 3}) {
            std::string altered = locked;
            altered[at] = static_cast<char>(altered[at] ^ 1);
            writeFile(archive, altered);
            EXPECT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", pw, &output)), 1) << at;
            // Altered, not worn: said so, for the data as for the code.
            EXPECT_NE(output.find("changed after it was locked"), std::string::npos) << output;
            EXPECT_EQ(readFile(archive), altered);
            EXPECT_FALSE(fs::exists(item / "data.txt"));
            fs::remove_all(item);  // what was sound came out beside the kept archive
        }
        writeFile(archive, locked);
    }

    // Settings lost: the archive is kept and the message says what opens it.
    fs::remove(platform::HiveFilePath(platform::Hive::CurrentUser));
    platform::ResetRegistryCache();
    EXPECT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", pw, &output)), 1);
    EXPECT_NE(output.find("tervax-cli recover"), std::string::npos) << output;
    // A new password set after the loss does not open the archive either, since the key it needs
    // was sealed in the deleted settings.
    ASSERT_EQ((Cli("passwd", "other pw\nother pw\n")), 0);
    EXPECT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", "other pw\n", &output)), 1);
    EXPECT_NE(output.find("tervax-cli recover"), std::string::npos) << output;
    EXPECT_EQ(readFile(archive), locked);

    // Recovery checks the key against the archive before storing it.
    const std::string other(tervax::RecoveryKey::Generate().View());
    std::string typo = key;
    // Changing the first character gives a mistyped key: 'A' becomes 'B', and anything else
    // becomes 'A'.
    typo[0] = typo[0] == 'A' ? 'B' : 'A';
    struct Case {
        std::string key;
        const char* message;
    };
    // A malformed key and a well-formed key of another archive fail with different messages, so
    // the user learns which mistake was made.
    for (const Case& c : {Case{typo, "not a recovery key"}, Case{other, "does not open"}}) {
        EXPECT_EQ((Cli("recover '" + archive.string() + "'", c.key + "\nnew pw 1\nnew pw 1\n", &output)), 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    std::string lower;
    for (char ch : key)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The key in lower case is accepted, so key input ignores letter case. Recover also sets the
    // new password and turns strong protection on.
    ASSERT_EQ((Cli("recover '" + archive.string() + "'", lower + "\nnew pw 1\nnew pw 1\n", &output)), 0) << output;
    EXPECT_NE(output.find("Strong protection is on"), std::string::npos) << output;
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", "new pw 1\n", &output)), 0) << output;
    EXPECT_EQ(readFile(item / "data.txt"), "precious\n");
    EXPECT_FALSE(fs::exists(archive));

    // Recovery turned strong protection on: the next lock writes AES entries.
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "'", "new pw 1\n", &output)), 0) << output;
    ASSERT_EQ((Cli("--password-stdin status '" + item.string() + "'", "new pw 1\n", &output)), 0) << output;
    EXPECT_NE(output.find("locked (strong, seal holds)"), std::string::npos) << output;

    // Without an archive, a stored key is replaced only after the current
    // password; the same key again is said to be unchanged.
    EXPECT_EQ((Cli("recover", "wrong pw\n" + key + "\nnew pw 2\nnew pw 2\n", &output)), 1);
    EXPECT_NE(output.find("tervax-cli passwd"), std::string::npos) << output;
    // With the right current password, the same key is reported unchanged and not replaced, while
    // the new password still takes effect, as the unlock with it below shows.
    ASSERT_EQ((Cli("recover", "new pw 1\n" + key + "\nnew pw 2\nnew pw 2\n", &output)), 0) << output;
    EXPECT_NE(output.find("unchanged"), std::string::npos) << output;
    EXPECT_EQ(output.find("replaced"), std::string::npos) << output;
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", "new pw 2\n", &output)), 0) << output;
    EXPECT_EQ(readFile(item / "data.txt"), "precious\n");
}

namespace {

// A copy of `from` without its entry `dropped`, its comment kept: what an
// attacker who cannot decrypt anything can still make of an archive.
void CopyWithout(const fs::path& from, const fs::path& to, const std::string& dropped)
{
    CZipArchive source, target;
    source.OpenArchive(from.string(), CZipArchive::zipOpenReadOnly);
    target.OpenArchive(to.string(), CZipArchive::zipCreate);
    for (int i = 0; i < source.GetEntryCount(); ++i) {
        CZipFileHeader header;
        source.GetEntryInfo(header, i);
        // Entries are matched by their full stored name, such as Item/two.txt.
        if (header.GetFileName() != dropped)
            target.CopyEntryFrom(source, i);
    }
    // The comment is carried over because the seal lives there, as the "seal removed" case shows
    // by clearing it.
    target.SetGlobalComment(source.GetGlobalComment());
    target.CloseArchive();
    source.CloseArchive();
}

int Python(const std::string& script, const fs::path& zip)
{
    std::string output;
    // The script comes after the import line and sees the archive as sys.argv[1]. Its output is
    // discarded and only the exit status is returned.
    return runCommand("python3 -c \"import sys,zipfile\n" + script + "\" '" + zip.string() + "' 2>&1", &output);
}

}  // namespace

TEST_F(CliTest, StrongArchiveChangedAfterLockIsRefusedWhole)
{
    const std::string pw = std::string(kPassword) + "\n";
    std::string output;
    ASSERT_EQ((Cli("--password-stdin protection strong", pw, &output)), 0) << output;
    fs::create_directories(item / "sub");
    writeFile(item / "one.txt", "first file\n");
    writeFile(item / "two.txt", "second file, longer\n");
    writeFile(item / "sub" / "three.txt", std::string(5000, 'x'));
    const Snapshot plain = Snap(item);
    fs::copy(item, dir.path() / "copy", fs::copy_options::recursive);
    const fs::path other = work / "Other";
    fs::create_directories(other);
    writeFile(other / "one.txt", "first file\n");
    // Two items are locked in one command, so Other's archive can supply a valid seal from a
    // different archive for the case that swaps seals.
    ASSERT_EQ((Cli("--password-stdin lock '" + item.string() + "' '" + other.string() + "'", pw, &output)), 0) << output;
    ASSERT_EQ((Cli("--password-stdin status '" + item.string() + "'", pw, &output)), 0);
    EXPECT_NE(output.find("locked (strong, seal holds)"), std::string::npos) << output;
    const std::string locked = readFile(archive);
    const fs::path original = dir.path() / "original";
    writeFile(original, locked);
    // The last 78 bytes are taken as the seal and must parse as valid.
    EXPECT_EQ(CZipSeal::Form(locked.substr(locked.size() - 78)), CZipSeal::State::Valid);

    const fs::path otherArchive = work / "Other.____dwl";
    const std::string otherSeal = readFile(otherArchive).substr(readFile(otherArchive).size() - 78);
    // Three passes swap one.txt and two.txt wherever the names appear, using ONE as a spare:
    // Item/one.txt becomes Item/two.txt, and the reverse. Only three bytes of each name change, so
    // no length or offset in the archive moves.
    std::string swapped = locked;
    for (std::size_t at = swapped.find("one.txt"); at != std::string::npos; at = swapped.find("one.txt", at + 1))
        swapped.replace(at, 3, "ONE");
    for (std::size_t at = swapped.find("two.txt"); at != std::string::npos; at = swapped.find("two.txt", at + 1))
        swapped.replace(at, 3, "one");
    for (std::size_t at = swapped.find("ONE.txt"); at != std::string::npos; at = swapped.find("ONE.txt", at + 1))
        swapped.replace(at, 3, "two");
    struct Case {
        const char* name;
        std::function<void()> craft;
        const char* says;
    };
    const Case cases[] = {
        {"entry dropped", [&] { CopyWithout(original, archive, "Item/two.txt"); }, "changed after it was locked"},
        {"names swapped", [&] { writeFile(archive, swapped); }, "changed after it was locked"},
        {"plain entries appended",
         [&] {
             // Cases that need the sound archive write it back first; zipfile mode 'a' then
             // appends new entries to it.
             writeFile(archive, locked);
             ASSERT_EQ(Python("z = zipfile.ZipFile(sys.argv[1], 'a')\nz.writestr('Item/.hidden.sh', 'rm -rf ~')\n"
                              "z.writestr('Item/evil.desktop', '[Desktop Entry]')\nz.close()",
                              archive),
                       0);
         },
         "changed after it was locked"},
        {"seal removed",
         [&] {
             writeFile(archive, locked);
             ASSERT_EQ(Python("z = zipfile.ZipFile(sys.argv[1], 'a')\nz.comment = b''\nz.close()", archive), 0);
         },
         "--allow-classic"},
        {"seal of another archive",
         [&] {
             // Keeps this archive's body and puts Other's seal where its own was.
             writeFile(archive, locked.substr(0, locked.size() - 78) + otherSeal);
         },
         "changed after it was locked"},
        {"seal mangled",
         [&] {
             // The body is kept, but the first 14 bytes of Other's seal are replaced with a
             // different prefix.
             writeFile(archive, locked.substr(0, locked.size() - 78) + "tervax-seal:9:" + otherSeal.substr(14));
         },
         "changed after it was locked"},
        {"replaced by a classic archive",
         [&] {
             fs::remove(archive);
             ASSERT_EQ(runCommand("cd '" + dir.path().string() + "' && rm -rf Item && cp -a copy Item && zip -q -r -P '" +
                                  CTervaxSettings::kDefaultArchivePassword + "' '" + archive.string() + "' Item"),
                       0);
         },
         "--allow-classic"},
    };
    // Every crafted archive must be refused with exit 1 and left exactly as crafted, with no item
    // or helper beside the two archives. Removing the seal, or putting a classic archive in its
    // place, makes the archive unsealed, so the message asks for --allow-classic; every other
    // change is reported as a change after locking.
    for (const Case& c : cases) {
        c.craft();
        const std::string crafted = readFile(archive);
        EXPECT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", pw, &output)), 1) << c.name;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.name << ": " << output;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Item.____dwl", "Other.____dwl"})) << c.name;
        EXPECT_EQ(readFile(archive), crafted) << c.name;
    }
    // Unsealed archives unlock on the user's word, and the row says so.
    ASSERT_EQ((Cli("--password-stdin unlock --allow-classic '" + item.string() + "'", pw, &output)), 0) << output;
    // The archive in place now is the last crafted one, the classic zip of the copy, so the row
    // uses the classic completion message.
    EXPECT_NE(output.find(engine::kUnlockCompleteClassic), std::string::npos) << output;
    EXPECT_EQ(readFile(item / "two.txt"), "second file, longer\n");  // zip keeps times to 2 s only
    EXPECT_EQ(readFile(item / "sub" / "three.txt"), std::string(5000, 'x'));
    EXPECT_FALSE(fs::exists(archive));

    // The sound archive still unlocks silently.
    fs::remove_all(item);
    writeFile(archive, locked);
    // The sound archive unlocks with the plain completion message, with no mention of classic, and
    // gives back the same snapshot as before the lock.
    ASSERT_EQ((Cli("--password-stdin unlock '" + item.string() + "'", pw, &output)), 0) << output;
    EXPECT_NE(output.find(engine::kUnlockComplete), std::string::npos) << output;
    EXPECT_EQ(output.find("classic"), std::string::npos) << output;
    EXPECT_EQ(Snap(item), plain);
}

namespace {

// Starts `command` under sh with core dumps allowed, in `folder`, its
// standard input an open pipe nobody writes to; kills it with SIGSEGV once
// it waits there, and says whether a core file appeared.
bool LeavesCore(const std::string& command, const fs::path& folder, std::string* limits = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // In the child, the read end becomes standard input and the child's copy of the write end is
    // closed, so the parent holds the only writer; reads block until the parent closes it after
    // the wait.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[1]);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        // ulimit -c unlimited lets the program dump core. The ASAN options keep a sanitizer build
        // from catching SIGSEGV itself or suppressing the dump.
        const std::string script =
            "ulimit -c unlimited && ASAN_OPTIONS=handle_segv=0:disable_coredump=0:detect_leaks=0 exec " + command;
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    // Waiting for its standard input: the process is set up by then.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The limits are read while the process still runs, because its /proc entry goes once it is
    // reaped.
    if (limits)
        *limits = readFile("/proc/" + std::to_string(pid) + "/limits");
    ::kill(pid, SIGSEGV);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[1]);
    // Any file in the folder whose name starts with "core" counts, whatever suffix the system
    // adds.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("core", 0) == 0)
            return true;
    return false;
}

}  // namespace

TEST_F(CliTest, NoCoreDumpHoldsTheSecrets)
{
    const fs::path control = dir.path() / "control", cli = dir.path() / "cli";
    fs::create_directories(control);
    fs::create_directories(cli);
    // A control run of sleep must leave a core first; otherwise the absence of a core from the
    // program would prove nothing, so the test is skipped.
    if (!LeavesCore("sleep 30", control))
        GTEST_SKIP() << "this machine writes no core file into the working folder";
    std::string limits;
    EXPECT_FALSE(LeavesCore(std::string(TERVAX_CLI) + " passwd", cli, &limits));
    // The program sets its own core-size limit to 0, soft and hard, overriding the unlimited value
    // the shell gave it.
    EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
}

TEST_F(CliTest, StoredKeyCostIsBoundedAndRaisedToTheCurrentOne)
{
    const std::string pw = std::string(kPassword) + "\n";
    const CZipSecret key = tervax::RecoveryKey::Generate();
    // Writes a wrapped key straight into the settings and removes the Password value, so the
    // program finds only the wrapped key.
    const auto store = [](const std::string& wrapped) {
        platform::ResetRegistryCache();
        platform::RegKey settings;
        ASSERT_EQ(settings.Create(platform::Hive::CurrentUser, CTervaxSettings::KeyPath()), platform::kRegSuccess);
        settings.DeleteValue("Password");
        ASSERT_EQ(settings.SetString("ArchiveKey", wrapped), platform::kRegSuccess);
        ASSERT_EQ(settings.Flush(), platform::kRegSuccess);
    };
    const auto stored = [] {
        platform::ResetRegistryCache();
        CTervaxSettings settings;
        settings.LoadKeys();
        return settings.wrappedKey;
    };
    std::string output;
    // A seal of the older, cheaper cost still opens, and is sealed again
    // under the current one.
    store(tervax::KeyWrap::Wrap(key.View(), kPassword, {15, 8, 1}));
    // The key was wrapped with cost 15, 8, 1. After one recovery-key run it still comes out the
    // same, and the stored form now reads 17, 8, 1.
    ASSERT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 0) << output;
    EXPECT_EQ(LastLine(output), key.View());
    EXPECT_EQ(stored().rfind("scrypt-aes256gcm$17$8$1$", 0), 0u) << stored();
    ASSERT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 0) << output;
    EXPECT_EQ(LastLine(output), key.View());

    // Costs no version writes (16 GiB, 8 GiB) are refused before anything is
    // derived: a clear message, not an abort.
    std::string sealed = stored();
    for (const std::string cost : {"$24$8$1$", "$20$16$1$", "$17$8$4$"}) {
        std::string edited = sealed;
        // Each edit replaces the eight characters from the first '$' onwards. For example,
        // scrypt-aes256gcm$17$8$1$ becomes scrypt-aes256gcm$24$8$1$, which raises one of the three
        // stored cost numbers above what was written.
        edited.replace(edited.find('$'), std::string("$17$8$1$").size(), cost);
        store(edited);
        EXPECT_EQ((Cli("--password-stdin recovery-key", pw, &output)), 1) << cost;
        EXPECT_NE(output.find("above what this program writes"), std::string::npos) << cost << output;
    }
}

namespace {

// The exit status and the two output streams of one run.
struct CliRun {
    int exit;
    std::string out, err;
};

// tervax-cli with its standard output and error kept apart.
CliRun CliApart(const std::string& args, const std::string& input = std::string(kPassword) + "\n")
{
    TempDir dir("tervax-cli-io");
    writeFile(dir / "in", input);
    // Input comes from a file, and each stream goes to its own file in a fresh temporary folder,
    // read back after the run.
    const int exit = runCommand("{ " + std::string(TERVAX_CLI) + " " + args + " <'" + (dir / "in").string() + "' >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'; }");
    return {exit, readFile(dir / "out"), readFile(dir / "err")};
}

std::string Hint(const std::string& command = {})
{
    // Hint("lock") gives the line pointing at lock's own help. With no command, the extra space is
    // left out too.
    return "Try 'tervax-cli " + (command.empty() ? "" : command + " ") + "--help' for more information.\n";
}

}  // namespace

TEST(CliConventions, UsageErrorsNameWhatWasWrong)
{
    const struct {
        const char* args;
        std::string err;
    } cases[] = {
        {"--frob", "tervax-cli: unknown option --frob\n" + Hint()},
        {"lock --frob=3 x", "tervax-cli: unknown option --frob\n" + Hint("lock")},
        {"frob x", "tervax-cli: unknown command 'frob'\n" + Hint()},
        {"help frob", "tervax-cli: unknown command 'frob'\n" + Hint()},
        {"", "tervax-cli: no command given\n" + Hint()},
        {"unlock", "tervax-cli: unlock needs at least one PATH\n" + Hint("unlock")},
        {"lock --json x", "tervax-cli: --json and -0 belong to status\n" + Hint("lock")},
        {"status -q x", "tervax-cli: -q and -v belong to lock and unlock\n" + Hint("status")},
        {"protection medium", "tervax-cli: protection takes strong or classic\n" + Hint("protection")},
    };
    // Every usage error exits 2, prints nothing on standard output, and prints exactly the error
    // line and hint on standard error. For example, "lock --frob=3 x" names the option without its
    // value and points at lock's help.
    for (const auto& c : cases) {
        const CliRun run = CliApart(c.args, "");
        EXPECT_EQ(run.exit, 2) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
    }
}

TEST(CliConventions, EveryCommandHasItsOwnHelp)
{
    // Each command's help goes to standard output with exit 0, starts with a usage line and
    // contains the command's name, and "help NAME" must give the same text. A bare "help" equals
    // "--help".
    for (const std::string command : {"lock", "unlock", "status", "protection", "recovery-key", "recover", "passwd",
                                      "remove-desktop-entries", "help"}) {
        const CliRun asked = CliApart(command + " --help", "");
        EXPECT_EQ(asked.exit, 0) << command;
        EXPECT_EQ(asked.err, "") << command;
        EXPECT_EQ(asked.out.rfind("usage: tervax-cli ", 0), 0u) << asked.out;
        EXPECT_NE(asked.out.find(" " + command), std::string::npos) << asked.out;
        EXPECT_EQ(CliApart("help " + command, "").out, asked.out) << command;
    }
    EXPECT_EQ(CliApart("help", "").out, CliApart("--help", "").out);
}

TEST(CliDesktop, RemoveDesktopEntriesTakesTheProgramsFilesAndLeavesTheUsersOwn)
{
    tervax::test::IsolatedHome home;
    // Only the program's autostart entry and its MIME package are removed; other.desktop, the
    // user's own, stays.
    const fs::path autostart = home.configHome() / "autostart";
    const fs::path packages = home.dataHome() / "mime/packages";
    fs::create_directories(autostart);
    fs::create_directories(packages);
    writeFile(autostart / "tervax.desktop", "[Desktop Entry]\n");
    writeFile(autostart / "other.desktop", "[Desktop Entry]\n");
    writeFile(packages / "tervax-locked-item.xml", "<mime-info/>\n");
    std::string output;
    EXPECT_EQ(Cli("remove-desktop-entries", "", &output), 0) << output;
    EXPECT_NE(output.find("removed"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(autostart / "tervax.desktop"));
    EXPECT_FALSE(fs::exists(packages / "tervax-locked-item.xml"));
    EXPECT_TRUE(fs::exists(autostart / "other.desktop"));
    // An extra argument is a usage error, exit 2.
    EXPECT_EQ(Cli("remove-desktop-entries extra", "", &output), 2);
}

TEST(CliConventions, OutputThatCannotBeWrittenIsAnError)
{
    // Past the C library's usual buffer too: the reason still comes with the error.
    std::string many = "status";
    // 300 paths of about 45 characters each make well over 10 KB of status output, far past a 4
    // KiB buffer.
    for (int i = 0; i < 300; ++i)
        many += " /nowhere/an-item-with-a-long-name-" + std::to_string(i);
    for (const std::string& args : {std::string("--help"), std::string("--version"), std::string("help lock"),
                                    std::string("status /nowhere"), many}) {
        std::string said;
        EXPECT_EQ(runCommand("{ " + std::string(TERVAX_CLI) + " " + args + " </dev/null >/dev/full; }", &said), 1) << args;
        // /dev/full refuses every write with "No space left on device". Even status /nowhere,
        // which exits 1 anyway, must report the write error as the one line on standard error.
        EXPECT_EQ(said, "tervax-cli: write error: No space left on device\n") << args;
    }
}

TEST_F(CliTest, StatusNeedsNoPasswordAndSpeaksToScripts)
{
    writeFile(item, "plain");
    const fs::path other = work / "Other";
    writeFile(other, "to lock");
    ASSERT_EQ((Cli("--password-stdin lock '" + other.string() + "'")), 0);
    const fs::path gone = work / "Gone";
    const fs::path odd = work / "new\nline caf\xe9";
    writeFile(odd, "a name with a line end, not UTF-8");
    const std::string i = item.string(), o = other.string(), g = gone.string();

    // Status reads no password: the input is empty, yet it exits 0 and prints one "path: state"
    // line per item.
    CliRun run = CliApart("status '" + i + "' '" + o + "'", "");
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, i + ": plain\n" + o + ": locked\n");
    EXPECT_EQ(run.err, "");
    // A missing item makes the exit 1, while the other items are still reported.
    run = CliApart("status '" + i + "' '" + g + "'", "");
    EXPECT_EQ(run.exit, 1) << "a missing item";
    EXPECT_EQ(run.out, i + ": plain\n" + g + ": missing\n");

    run = CliApart("status --json '" + i + "' '" + o + "' '" + odd.string() + "'", "");
    EXPECT_EQ(run.exit, 0) << run.err;
    const std::string w = work.string();
    EXPECT_EQ(run.out, "{\"path\": \"" + i + "\", \"state\": \"plain\", \"protection\": null, \"archive\": \"" + i +
                           ".____dwl\"}\n"
                           "{\"path\": \"" + o + "\", \"state\": \"locked\", \"protection\": \"classic\", \"archive\": \"" +
                           o + ".____dwl\"}\n"
                           "{\"path\": \"" + w + "/new\\u000aline caf\\udce9\", \"state\": \"plain\", \"protection\": null, "
                           "\"archive\": \"" + w + "/new\\u000aline caf\\udce9.____dwl\"}\n");
    // Python reads every line, and gets the name's bytes back.
    TempDir py("tervax-cli-json");
    writeFile(py / "status.json", run.out);
    std::string said;
    // Python's surrogateescape turns U+DCE9 back into the byte 0xE9, so the printed bytes equal
    // the name on disk.
    EXPECT_EQ(runCommand("python3 -c \"import json,sys; rows=[json.loads(l) for l in open(sys.argv[1])];"
                         " print(repr(rows[2]['path'].encode('utf-8','surrogateescape')))\" '" + (py / "status.json").string() + "'",
                         &said),
              0)
        << said;
    EXPECT_EQ(said, "b'" + w + "/new\\nline caf\\xe9'\n");

    run = CliApart("status -0 '" + odd.string() + "' '" + i + "'", "");
    // -0 ends each record with a NUL instead of a newline and writes the name's bytes as they are.
    EXPECT_EQ(run.out, odd.string() + ": plain" + std::string(1, '\0') + i + ": plain" + std::string(1, '\0'));
}

TEST_F(CliTest, ErrorsGoToStandardErrorOnOneLineAndQuietIsQuiet)
{
    writeFile(item, "data");
    const std::string i = item.string();
    // One item locks and one is missing. The completion goes to standard output, the error goes to
    // standard error with the program's name in front, and the exit is 1.
    CliRun run = CliApart("--password-stdin lock '" + i + "' '" + (work / "Gone").string() + "'");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, i + ": The Lock is complete\n");
    EXPECT_EQ(run.err, "tervax-cli: " + (work / "Gone").string() + ": " + (work / "Gone").string() + " does not exist\n");

    run = CliApart("--password-stdin unlock '" + i + "'", "wrong\n");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("tervax-cli: You used an incorrect password. ", 0), 0u) << run.err;
    // A wrong password gives exactly one line on standard error and nothing on standard output.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    run = CliApart("--password-stdin -q unlock '" + i + "'");
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_TRUE(fs::exists(item));
    run = CliApart("--password-stdin --verbose lock '" + i + "'");
    EXPECT_EQ(run.exit, 0) << run.err;
    // Verbose mode names each entry on standard error. The item here is a file, so "adding Item"
    // has no trailing slash.
    EXPECT_EQ(run.err, "adding Item\n");
    EXPECT_EQ(run.out, i + ": The Lock is complete\n");
}

TEST_F(CliTest, PasswdAndRecoverTakeTheirAnswersFromStandardInput)
{
    CliRun run = CliApart("--password-stdin passwd", std::string(kPassword) + "\nnew pass\nnew pass\n");
    EXPECT_EQ(run.exit, 0) << run.err;
    // With --password-stdin, passwd reads its three answers as lines and prints no prompts; the
    // next call proves the new password took effect.
    EXPECT_EQ(run.out + run.err, "") << "no prompts when the answers come from standard input";
    EXPECT_EQ(CliApart("--password-stdin protection classic", "new pass\n").exit, 0);
    run = CliApart("--password-stdin recover", "not-a-key\nabcd\nabcd\n");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "tervax-cli: this is not a recovery key: a character is missing or mistyped\n");
}

TEST_F(CliTest, RecoveryKeyThatCannotBeWrittenIsAnError)
{
    ASSERT_EQ((Cli("--password-stdin protection strong")), 0);
    std::string said;
    TempDir in("tervax-cli-in");
    writeFile(in / "in", std::string(kPassword) + "\n");
    // The recovery key cannot reach /dev/full, so the program must report the write error and exit
    // 1 rather than appear to have shown the key.
    EXPECT_EQ(runCommand("{ " + std::string(TERVAX_CLI) + " --password-stdin recovery-key <'" + (in / "in").string() +
                             "' >/dev/full; }",
                         &said),
              1);
    EXPECT_EQ(said, "tervax-cli: write error: No space left on device\n");
}

TEST_F(CliTest, InterruptStopsRunningJobsStartsNoOtherAndSaysWhatChanged)
{
    // More items than workers, so that some still wait when the signal comes.
    std::vector<fs::path> items;
    for (int n = 0; n < 12; ++n) {
        items.push_back(work / ("Item" + std::to_string(n)));
        fs::create_directories(items.back());
        // Seeding with n gives each item a different but repeatable 1 MiB of random bytes, which
        // do not compress, so each job takes real time.
        std::mt19937 random(n);
        std::string bytes(1 << 20, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(random());
        writeFile(items.back() / "data.bin", bytes);
    }
    std::vector<std::string> args{"lock"};
    for (const auto& p : items)
        args.push_back(p.string());
    const fs::path said = dir.path() / "said";
    Child child(args, {}, said.string());
    ASSERT_TRUE(child.Started());
    // Once the first job works on disk, the jobs are under way (a generous
    // limit keeps a broken build from hanging the suite).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    // A helper name or a new archive in the work folder means the first job has begun writing.
    for (bool started = false; !started && std::chrono::steady_clock::now() < limit;) {
        for (const auto& e : fs::directory_iterator(work))
            started |= engine::JobPaths::IsHelperName(e.path().filename().string()) ||
                       e.path().extension() == ".____dwl";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child.Signal(SIGINT);
    // SIGINT ends the program with exit 130, which is 128 plus the signal number 2.
    EXPECT_EQ(child.Wait(), 130);
    const std::string output = readFile(said);
    EXPECT_NE(output.find("tervax-cli: interrupted: "), std::string::npos) << output;

    // Every item is whole: plain or locked, no half-made work beside it.
    int locked = 0;
    for (const auto& p : items) {
        const bool plain = fs::exists(p), archived = fs::exists(p.string() + ".____dwl");
        EXPECT_NE(plain, archived) << p;
        locked += archived;
    }
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_FALSE(engine::JobPaths::IsHelperName(e.path().filename().string())) << e.path();
    // With nothing locked, the message says nothing changed; otherwise it counts the locked items,
    // using "item" for one and "items" for more.
    if (locked == 0)
        EXPECT_NE(output.find("interrupted: nothing changed"), std::string::npos) << output;
    else
        EXPECT_NE(output.find("interrupted: " + std::to_string(locked) + (locked == 1 ? " item" : " items") + " locked ("),
                  std::string::npos)
            << output;

    // The same command finishes the rest.
    EXPECT_EQ((Cli("--password-stdin " + [&] {
                   std::string all = "lock";
                   for (const auto& p : items)
                       all += " '" + p.string() + "'";
                   return all;
               }())),
              0);
    // The rerun, with the same paths, skips what is already locked and locks the rest, so every
    // item ends up with its archive.
    for (const auto& p : items)
        EXPECT_TRUE(fs::exists(p.string() + ".____dwl")) << p;
}

// Waits (a generous limit keeps a broken build from hanging the suite)
// until `ready` holds; false when it never did.
bool WaitUntil(const std::function<bool()>& ready)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    // Polls every millisecond, and returns true at once if ready already holds.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(CliTest, InterruptStopsAJobAtItsNextSafePointOrLetsItFinishPastIt)
{
    // One large file (stopped inside it) and many small ones.
    fs::create_directories(item / "sub");
    std::mt19937_64 random(11);
    std::string big(16 << 20, '\0');
    // Fills 16 MiB with 64-bit random words, eight bytes at a time; 16 MiB is a multiple of 8, so
    // no byte is left at zero.
    for (size_t at = 0; at + 8 <= big.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(big.data() + at, &word, 8);
    }
    writeFile(item / "big.bin", big);
    big.clear();
    // 600 small files of 50 to 649 bytes, each filled with one letter.
    for (int i = 0; i < 600; ++i)
        writeFile(item / "sub" / ("f" + std::to_string(i)), std::string(50 + i, 'a' + i % 26));
    const Snapshot plainState = Snap(work);
    const std::string i = item.string();
    // JobPaths gives the work-folder names the job uses, so each case can wait for the exact
    // moment its name appears.
    const engine::JobPaths paths = engine::JobPaths::From(i);
    auto helperThere = [&] {
        for (const auto& e : fs::directory_iterator(work))
            if (engine::JobPaths::IsHelperName(e.path().filename().string()))
                return true;
        return false;
    };

    const struct {
        const char* name;
        bool lock;
        std::function<bool()> moment;  // when the signal is sent
        bool changes;                  // past the point of no return: the job finishes
    } cases[] = {
        {"lock, writing in its work folder", true, [&] { return fs::exists(paths.LockTemp()); }, false},
        {"lock, archive in place", true, [&] { return fs::exists(archive); }, true},
        {"unlock, extracting in its work folder", false, [&] { return fs::exists(paths.UnlockTemp()); }, false},
        {"unlock, item in place", false, [&] { return fs::exists(item); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unlock cases need a locked item first.
        if (!c.lock) {
            ASSERT_EQ(Cli("--password-stdin lock '" + i + "'"), 0);
        }
        const Snapshot before = Snap(work);
        const fs::path said = dir.path() / "said";
        Child child({c.lock ? "lock" : "unlock", i}, {}, said.string());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitUntil(c.moment));
        child.Signal(SIGINT);
        const int exit = child.Wait();
        const std::string output = readFile(said);
        const std::string verb = c.lock ? "locked" : "unlocked";
        if (!c.changes) {
            EXPECT_EQ(exit, 130) << output;
            EXPECT_NE(output.find("tervax-cli: interrupted: nothing changed\n"), std::string::npos) << output;
            // The original is as it was and nothing of the job is left.
            EXPECT_EQ(Snap(work), before) << output;
        } else if (exit == 130) {
            EXPECT_NE(output.find("tervax-cli: interrupted: 1 item " + verb + " (" + i + "), nothing else changed\n"),
                      std::string::npos)
                << output;
        } else {
            // The job was over before the signal came.
            EXPECT_EQ(exit, 0) << output;
        }
        EXPECT_FALSE(helperThere());
        // A lock that finished, or an unlock stopped early, leaves the item locked (true == true,
        // false == false). A lock stopped early, or an unlock that finished, leaves it plain.
        const bool nowLocked = c.lock == c.changes;
        EXPECT_EQ(fs::exists(archive), nowLocked);
        EXPECT_EQ(fs::exists(item), !nowLocked);
        const CliRun status = CliApart("status '" + i + "'", "");
        EXPECT_EQ(status.out.rfind(i + (nowLocked ? ": locked" : ": plain"), 0), 0u) << status.out;
        // A locked result is checked for readability and then unlocked, so every case ends at the
        // plain snapshot.
        if (nowLocked) {
            EXPECT_TRUE(UnzipAccepts(archive));
            ASSERT_EQ(Cli("--password-stdin unlock '" + i + "'"), 0);
        }
        EXPECT_EQ(Snap(work), plainState);
    }
}

TEST_F(CliTest, VerboseNamesEachEntryWrittenOrExtracted)
{
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "a");
    writeFile(item / "sub" / "b.txt", "b");
    const std::string i = item.string();
    // The lines are sorted so the check does not depend on the order in which entries are named.
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            all.push_back(text.substr(at, end - at));
        std::sort(all.begin(), all.end());
        return all;
    };
    CliRun run = CliApart("--password-stdin -v lock '" + i + "'");
    EXPECT_EQ(run.exit, 0) << run.err;
    // Folders are named with a trailing slash and files without one; the item here is a folder.
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"adding Item/", "adding Item/a.txt", "adding Item/sub/",
                                                        "adding Item/sub/b.txt"}));
    EXPECT_EQ(run.out, i + ": The Lock is complete\n");
    run = CliApart("--password-stdin --verbose unlock '" + i + "'");
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"extracting Item/", "extracting Item/a.txt",
                                                        "extracting Item/sub/", "extracting Item/sub/b.txt"}));
    EXPECT_EQ(run.out, i + ": The Unlock is complete\n");
}
