#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine/CArchiveTask.h"
#include "engine/EngineTestSupport.h"
#include "engine/SpecificWorkItem.h"
#include "platform/FileLock.h"
#include "platform/XdgDirs.h"
#include "support/TestEnv.h"

using namespace enginetest;
using tervax::test::readFile;
using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = dir.path() / "work";
        fs::create_directories(work);
        item = work / "Photos";
        archive = work / "Photos.____dwl";
    }
    std::string Lock(const fs::path& path) { return RunJob(path.string(), host, list); }
    static bool IsRoot() { return ::geteuid() == 0; }

    tervax::test::IsolatedHome home;
    TempDir dir;
    fs::path work, item, archive;
    TestHost host;
    RecordingList list;
};

}  // namespace

TEST_F(JobTest, LockAndUnlockGiveBackTheSameTree)
{
    MakeSampleTree(item);
    const Snapshot before = Snap(work);

    EXPECT_EQ(Lock(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ(host.busy.load(), 0);
    EXPECT_EQ(host.idleCalls, 1);
    EXPECT_EQ(host.added, std::vector<std::string>{item.string()});

    // The archive's own name reaches the same item.
    EXPECT_EQ(RunJob(archive.string(), host, list), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), before);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(JobTest, SingleFileAndEmptyFolder)
{
    const fs::path file = work / "a.txt";
    writeFile(file, "hello");
    EXPECT_EQ(Lock(file), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"a.txt.____dwl"});
    std::string listing;
    runCommand("unzip -Z1 '" + (work / "a.txt.____dwl").string() + "'", &listing);
    EXPECT_EQ(listing, "a.txt\n");
    EXPECT_EQ(Lock(file), engine::kUnlockComplete);
    EXPECT_EQ(readFile(file), "hello");

    fs::create_directory(item);
    EXPECT_EQ(RunJob(item.string() + "/", host, list), engine::kLockComplete);  // the folder itself
    runCommand("unzip -Z1 '" + archive.string() + "'", &listing);
    EXPECT_EQ(listing, "Photos/\n");
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_TRUE(fs::is_directory(item));
}

TEST_F(JobTest, NeitherFormOrBothFormsChangeNothing)
{
    EXPECT_EQ(Lock(item), "");
    EXPECT_NE(RunJob("/", host, list).find("Failed"), std::string::npos);
    fs::create_directory(item);
    writeFile(item / "f", "plain");
    writeFile(archive, "an older archive");
    const std::string result = Lock(item);
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_NE(result.find("both"), std::string::npos) << result;
    EXPECT_EQ(readFile(archive), "an older archive");
    EXPECT_EQ(readFile(item / "f"), "plain");
}

TEST_F(JobTest, UnreadableFileKeepsThePlainItem)
{
    if (IsRoot())
        GTEST_SKIP() << "root reads every file";
    MakeSampleTree(item);
    ::chmod((item / "text.txt").c_str(), 0);
    const Snapshot before = Snap(work);
    const std::string result = Lock(item);
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_NE(result.find("text.txt"), std::string::npos) << result;
    ::chmod((item / "text.txt").c_str(), 0644);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    ::chmod((item / "text.txt").c_str(), 0);
    EXPECT_EQ(Snap(work), before);
    ::chmod((item / "text.txt").c_str(), 0644);
}

TEST_F(JobTest, FileRemovedDuringTheLockKeepsTheRest)
{
    MakeSampleTree(item);
    list.onProgress = [&](int) {
        if (fs::exists(item / "text.txt"))
            fs::remove(item / "text.txt");
    };
    const std::string result = Lock(item);
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(readFile(item / "big.bin").size(), 200000u);
    EXPECT_FALSE(host.messages.empty());
}

TEST_F(JobTest, SpecialFileIsRefusedBeforeAnythingIsWritten)
{
    MakeSampleTree(item);
    ASSERT_EQ(::mkfifo((item / "d1" / "pipe").c_str(), 0600), 0);
    const Snapshot before = Snap(work);
    const std::string result = Lock(item);
    EXPECT_NE(result.find("special file"), std::string::npos) << result;
    EXPECT_EQ(Snap(work), before);
}

TEST_F(JobTest, DamagedArchiveOrWrongPasswordKeepsTheArchive)
{
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>((i * 31) % 253);
    fs::create_directory(item);
    writeFile(item / "data.bin", data);
    writeFile(item / "small.txt", "small file");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string good = readFile(archive);

    // Wrong archive password: nothing comes out, the archive stays.
    host.password = "AnotherPassword1";
    std::string result = Lock(item);
    EXPECT_NE(result, engine::kUnlockComplete);
    EXPECT_NE(result.find("Unlock failed"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_EQ(readFile(archive), good);
    host.password = kArchivePassword;

    // A damaged byte in the middle of the data.
    std::string bad = good;
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x55);
    writeFile(archive, bad);
    result = Lock(item);
    EXPECT_NE(result.find("data.bin"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_EQ(readFile(archive), bad);

    // Not an archive at all.
    writeFile(archive, "not a zip file at all");
    result = Lock(item);
    EXPECT_NE(result.find("cannot be opened"), std::string::npos) << result;
    EXPECT_EQ(readFile(archive), "not a zip file at all");

    writeFile(archive, good);
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(readFile(item / "data.bin"), data);
}

TEST_F(JobTest, ArchiveHeldByAnotherHolderIsKept)
{
    fs::create_directory(item);
    writeFile(item / "f.txt", "content");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    platform::FileLock other;
    ASSERT_TRUE(other.HoldExisting(archive.string()));
    const std::string result = Lock(item);
    EXPECT_NE(result.find("in use"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    other.Release();
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
}

TEST_F(JobTest, UnlockRefusesToReplaceWhatAppearedBesideIt)
{
    fs::create_directory(item);
    writeFile(item / "f.txt", "content");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    // An archive whose entries name another item that exists.
    fs::rename(archive, work / "Other.____dwl");
    fs::create_directory(item);
    writeFile(item / "f.txt", "newer");
    const std::string result = RunJob((work / "Other").string(), host, list);
    EXPECT_NE(result.find("already exists"), std::string::npos) << result;
    EXPECT_EQ(readFile(item / "f.txt"), "newer");
    EXPECT_TRUE(fs::exists(work / "Other.____dwl"));
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Other.____dwl", "Photos"}));
}

TEST_F(JobTest, ProgressIsThrottled)
{
    fs::create_directory(item);
    for (int i = 0; i < 300; ++i)
        writeFile(item / ("f" + std::to_string(i)), std::string(3000, 'x'));
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    EXPECT_LE(list.progressCalls, 102);
    EXPECT_GE(list.progressCalls, 1);
}

TEST_F(JobTest, FileTooLargeForTheFormatKeepsThePlainItem)
{
    fs::create_directory(item);
    writeFile(item / "small.txt", "small");
    // Sparse: 5 GiB of size without the disk space.
    writeFile(item / "huge.bin", "");
    fs::resize_file(item / "huge.bin", 5ull << 30);
    const std::string result = Lock(item);
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(fs::file_size(item / "huge.bin"), 5ull << 30);
    EXPECT_EQ(readFile(item / "small.txt"), "small");
}

TEST_F(JobTest, AnInterruptedRemovalIsFinishedOnlyWhenTheArchiveHoldsEverything)
{
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "b.txt", "beta");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string unzip = "cd '" + work.string() + "' && unzip -qq -P '" + kArchivePassword + "' Photos.____dwl";
    const fs::path marker = work / ".Photos.tvxremove.tmp";

    // The plain item is back beside the archive with a file edited in
    // place (same name and size): nothing is removed.
    ASSERT_EQ(runCommand(unzip), 0);
    writeFile(item / "a.txt", "ALPHA");
    writeFile(marker, "");
    EXPECT_NE(Lock(item).find("both"), std::string::npos);
    EXPECT_EQ(readFile(item / "a.txt"), "ALPHA");
    writeFile(item / "a.txt", "alpha");

    // It holds something more: nothing is removed.
    writeFile(item / "new.txt", "written later");
    writeFile(marker, "");
    std::string result = Lock(item);
    EXPECT_NE(result.find("both"), std::string::npos) << result;
    EXPECT_EQ(readFile(item / "new.txt"), "written later");
    EXPECT_EQ(readFile(item / "a.txt"), "alpha");

    // Exactly what the archive holds: the removal is finished.
    fs::remove(item / "new.txt");
    EXPECT_EQ(Lock(item), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
}

TEST_F(JobTest, AnInterruptedUnlockDeletesTheArchiveOnlyWhenTheItemIsWhole)
{
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "b.txt", "beta");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string unzip = "cd '" + work.string() + "' && unzip -qq -P '" + kArchivePassword + "' Photos.____dwl";
    ASSERT_EQ(runCommand(unzip), 0);
    writeFile(work / ".Photos.tvxunlocked.tmp", "");
    fs::create_directory(work / ".Photos.tvxunlock.tmp");

    fs::remove(item / "sub" / "b.txt");  // not whole: the archive stays
    std::string result = Lock(item);
    EXPECT_NE(result.find("both"), std::string::npos) << result;
    EXPECT_TRUE(fs::exists(archive));

    writeFile(item / "sub" / "b.txt", "beta");
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(readFile(item / "sub" / "b.txt"), "beta");
}

TEST_F(JobTest, ArchivesThatReachOutsideTheFolderOrRepeatAnEntryAreRefused)
{
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    // Made by a peer tool: a link to a folder outside, then a file through
    // it; a name climbing out with ".."; a file name given twice, the same
    // way or spelled another way.
    const std::string script =
        "import sys, zipfile\n"
        "def link(z, name, target):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.create_system = 3\n"
        "    info.external_attr = (0o120777 << 16)\n"
        "    z.writestr(info, target)\n"
        "with zipfile.ZipFile(sys.argv[1] + '/Evil.____dwl', 'w') as z:\n"
        "    z.writestr('Evil/', '')\n"
        "    link(z, 'Evil/out', sys.argv[2])\n"
        "    z.writestr('Evil/out/planted.txt', 'planted')\n"
        "with zipfile.ZipFile(sys.argv[1] + '/Climb.____dwl', 'w') as z:\n"
        "    z.writestr('Climb/ok.txt', 'ok')\n"
        "    z.writestr('../../climbed.txt', 'climbed')\n"
        "with zipfile.ZipFile(sys.argv[1] + '/Twice.____dwl', 'w') as z:\n"
        "    z.writestr('Twice/x.txt', 'first')\n"
        "    z.writestr('Twice/x.txt', 'second')\n"
        "with zipfile.ZipFile(sys.argv[1] + '/Spelled.____dwl', 'w') as z:\n"
        "    z.writestr('Spelled/x.txt', 'first')\n"
        "    z.writestr('Spelled//./x.txt', 'second')\n";
    writeFile(dir / "make.py", script);
    ASSERT_EQ(runCommand("python3 '" + (dir / "make.py").string() + "' '" + work.string() + "' '" + outside.string() + "' 2>/dev/null"), 0);

    for (const char* name : {"Evil", "Climb", "Twice", "Spelled"}) {
        const std::string result = RunJob((work / name).string(), host, list);
        EXPECT_NE(result.find("Unlock failed"), std::string::npos) << name << ": " << result;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(dir.path() / "climbed.txt"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "climbed.txt"));
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Climb.____dwl", "Evil.____dwl", "Spelled.____dwl", "Twice.____dwl"}));
}

TEST_F(JobTest, RemovalKeepsWhatChangedAfterItWasStored)
{
    fs::create_directories(item / "ro" / "inner");
    writeFile(item / "gone.txt", "stored");
    writeFile(item / "ro" / "inner" / "edited.txt", "stored");
    ::chmod((item / "ro").c_str(), 0555);
    engine::CArchiveTask task(0, list, host);
    engine::AddList stored;
    std::string error;
    ASSERT_TRUE(task.BuildAddList(item.string(), stored, &error)) << error;
    writeFile(item / "ro" / "inner" / "edited.txt", "edited after it was stored");

    EXPECT_FALSE(engine::CArchiveTask::RemoveStored(stored, &error));
    EXPECT_NE(error.find("edited.txt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(item / "gone.txt"));
    EXPECT_EQ(readFile(item / "ro" / "inner" / "edited.txt"), "edited after it was stored");
    struct stat st {};
    ASSERT_EQ(::stat((item / "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
}

TEST_F(JobTest, FoldersThatCouldNotBeRemovedOrHoldTheProgramAreNotLocked)
{
    // The program's settings and list inside the item: locking it would
    // lock away the program's own password and archive password.
    const fs::path config = platform::AppConfigDir();
    fs::create_directories(config);
    writeFile(config / "settings", "kept");
    const fs::path holder = config.parent_path();
    std::string result = Lock(holder);
    EXPECT_NE(result.find("program's own files"), std::string::npos) << result;
    EXPECT_FALSE(fs::exists(holder.string() + ".____dwl"));
    EXPECT_EQ(readFile(config / "settings"), "kept");

    // A file system mounted inside the item cannot be removed afterwards.
    fs::create_directories(item / "mnt");
    writeFile(item / "a.txt", "alpha");
    if (!IsRoot() || runCommand("mount -t tmpfs -o size=1m tmpfs '" + (item / "mnt").string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting needs root";
    writeFile(item / "mnt" / "b.txt", "beta");
    result = Lock(item);
    runCommand("umount '" + (item / "mnt").string() + "'");
    EXPECT_NE(result.find("mount point"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(readFile(item / "a.txt"), "alpha");
}

TEST_F(JobTest, NamesThatNearlyFillADirectoryEntryLockAndUnlock)
{
    // The archive name still fits; the helper names beside it must too.
    for (const size_t length : {238, 240, 247}) {
        const fs::path file = work / std::string(length, 'n');
        writeFile(file, "kept " + std::to_string(length));
        EXPECT_EQ(Lock(file), engine::kLockComplete) << length;
        EXPECT_EQ(Lock(file), engine::kUnlockComplete) << length;
        EXPECT_EQ(readFile(file), "kept " + std::to_string(length));
        EXPECT_EQ(Names(work), std::vector<std::string>{file.filename().string()});
        fs::remove(file);
    }
}

TEST_F(JobTest, AnIdenticalRequestWhileTheFirstRunsIsTheSameRequest)
{
    // A double click must not lock the item and then unlock it again.
    MakeSampleTree(item);
    const Snapshot before = Snap(item);
    const std::string command = "\"/usr/bin/tervax\" -hide -path:\"" + item.string() + "\"";
    std::thread second;
    list.onProgress = [&](int) {
        if (second.joinable())
            return;
        second = std::thread([&] { engine::SpecificWorkItem(list, 1, command, host).DoWork(0); });
        // The second job counts as busy once it knows of the first.
        while (host.busy < 2)
            std::this_thread::yield();
    };
    EXPECT_EQ(Lock(item), engine::kLockComplete);
    ASSERT_TRUE(second.joinable());
    second.join();
    EXPECT_EQ(list.Text(1, engine::kProgressColumn), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});

    // A later request turns it back.
    list.onProgress = nullptr;
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(Snap(item), before);
}
