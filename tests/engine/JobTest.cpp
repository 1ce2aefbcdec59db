/*
 * Runs whole lock and unlock jobs on real folders under a temporary directory and an isolated
 * home. It checks the text each job returns, the tree the job leaves, and what the test host and
 * recording list saw. Lock runs one job on a path with the fixture's host and list: on a plain
 * item it writes an archive named as the item plus ".____dwl", and on an item that exists only as
 * that archive it unlocks it. Jobs are cut short or disturbed in several ways: through the
 * FaultPoint hook (CutAt), the list's progress and entry callbacks, a cancel token, and bytes
 * changed inside the archive. The next request must then finish or refuse what was left. unzip,
 * 7zz, bsdtar, zip and Python's zipfile write archives the job must read, and read archives the
 * job wrote.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/LockSteps.h"
#include "engine/TreeCollector.h"
#include "engine/EngineTestSupport.h"
#include "engine/FaultPoint.h"
#include "engine/HelperFiles.h"
#include "engine/Locker.h"
#include "engine/PathLock.h"
#include "engine/CWorkQueue.h"
#include "engine/JobTexts.h"
#include "engine/SpecificWorkItem.h"
#include "platform/FileLock.h"
#include "platform/WorkerGroup.h"
#include "platform/XdgDirs.h"
#include "zip/ZipArchive.h"
#include "support/TestEnv.h"

using namespace enginetest;
using tervax::test::readFile;
using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// Stops every job at `point` as a crash would (or only runs `action`
// there when `cut` is false), until Off or the end of the scope.
class CutAt {
public:
    // The hook sees every fault point the job passes and returns false for any name other than
    // `point`, so the job goes on there. With cut false the job also goes on after `action`, which
    // lets a test change the disk at exactly that moment and watch how the rest of the job reacts.
    explicit CutAt(std::string point, std::function<void()> action = {}, bool cut = true)
    {
        engine::FaultPoint::SetHook([point = std::move(point), action = std::move(action), cut](const char* at) {
            if (point != at)
                return false;
            if (action)
                action();
            return cut;
        });
    }
    // Off and the destructor both set a null hook, so calling Off early and then leaving the scope
    // clears it twice without harm.
    ~CutAt() { Off(); }
    void Off() { engine::FaultPoint::SetHook(nullptr); }
};

// Writes archives with Python's zipfile, all in one run: each maps entry
// names to contents (a name ending in "/" is a folder).
using Entries = std::vector<std::pair<std::string, std::string>>;
// Each entry's bytes go into the script as hex, so any byte, quotes and zeros included, reaches
// Python intact: data "hi" is written as bytes.fromhex('6869'). Archive paths and entry names go
// between single quotes unescaped, so none of them may contain a single quote. `stored` picks
// ZIP_STORED for every archive, which leaves entry data unpacked so a test can find it and change
// it.
void MakeZips(const std::vector<std::pair<fs::path, Entries>>& archives, bool stored = false)
{
    std::string script = "import zipfile\n";
    for (const auto& [zip, entries] : archives) {
        script += "with zipfile.ZipFile('" + zip.string() + "', 'w', zipfile.ZIP_" +
                  std::string(stored ? "STORED" : "DEFLATED") + ") as z:\n";
        for (const auto& [name, data] : entries) {
            std::string hex;
            for (unsigned char c : data) {
                char byte[3];
                // Two hex digits per byte; the buffer of three holds them and the terminating
                // zero.
                std::snprintf(byte, sizeof byte, "%02x", c);
                hex += byte;
            }
            script += "    z.writestr('" + name + "', bytes.fromhex('" + hex + "'))\n";
        }
    }
    TempDir scratch("tervax-zip-script");
    writeFile(scratch / "make.py", script);
    // A failed ASSERT here returns from MakeZips only. The calling test goes on and fails later,
    // on a missing or wrong archive.
    ASSERT_EQ(runCommand("python3 '" + (scratch / "make.py").string() + "'"), 0);
}

class JobTest : public ::testing::Test {
protected:
    // Every test starts from an empty work folder. item and archive are the two forms one job
    // moves between, and the archive is named as the item plus the suffix.
    void SetUp() override
    {
        work = dir.path() / "work";
        fs::create_directories(work);
        item = work / "Photos";
        archive = work / "Photos.____dwl";
    }
    // All calls in a test share host and list. Callbacks set on list and settings changed on host
    // therefore apply to every later Lock until the test resets them.
    std::string Lock(const fs::path& path) { return RunJob(path.string(), host, list); }
    // Root passes permission checks. Tests that rely on an unreadable file skip under root, while
    // tests that need chown or mount run only under root.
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

    // The host's last message goes into the failure text, to show why a lock that should complete
    // did not.
    EXPECT_EQ(Lock(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_TRUE(UnzipAccepts(archive));
    // After the job, the host's busy count is back at zero, it was told once that work went idle,
    // and the item's path was reported once through `added`.
    EXPECT_EQ(host.busy.load(), 0);
    EXPECT_EQ(host.idleCalls, 1);
    EXPECT_EQ(host.added, std::vector<std::string>{item.string()});

    // The archive's own name reaches the same item.
    EXPECT_EQ(RunJob(archive.string(), host, list), engine::kUnlockComplete);
    // The snapshot covers the whole work folder, so equality also shows that no helper file is
    // left beside the item.
    EXPECT_EQ(Snap(work), before);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(JobTest, AnExceptionInAJobIsItsFailureAndTheItemStaysWhole)
{
    // A host that fails in a way no step foresees.
    struct BrokenHost : TestHost {
        // ArchivePassword throws an exception that no step catches for itself. The job turns that
        // exception's message into the result text after "Failed: " and records the row as failed.
        std::string ArchivePassword() override { throw std::runtime_error("the settings are gone"); }
    } broken;
    fs::create_directories(item);
    writeFile(item / "a.txt", "alpha");
    const Snapshot before = Snap(work);
    EXPECT_EQ(RunJob(item.string(), broken, list), "Failed: the settings are gone");
    EXPECT_EQ(list.Outcome(0).result, engine::JobResult::Failed);
    // The work folder matches its snapshot and busy is back at zero, so the throw left neither
    // files nor a held count behind.
    EXPECT_EQ(Snap(work), before);
    EXPECT_EQ(broken.busy.load(), 0);
    EXPECT_EQ(broken.added, std::vector<std::string>{item.string()});
    // The next job runs as usual.
    EXPECT_EQ(Lock(item), engine::kLockComplete);
}

TEST_F(JobTest, SingleFileAndEmptyFolder)
{
    const fs::path file = work / "a.txt";
    writeFile(file, "hello");
    // A single file locks to an archive with one entry, named as the file without its folder.
    EXPECT_EQ(Lock(file), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"a.txt.____dwl"});
    std::string listing;
    runCommand("unzip -Z1 '" + (work / "a.txt.____dwl").string() + "'", &listing);
    EXPECT_EQ(listing, "a.txt\n");
    // The same path now exists only as its archive, so this call unlocks it.
    EXPECT_EQ(Lock(file), engine::kUnlockComplete);
    EXPECT_EQ(readFile(file), "hello");

    fs::create_directory(item);
    // With a trailing slash the path still names the folder itself, and an empty folder is stored
    // as a single folder entry.
    EXPECT_EQ(RunJob(item.string() + "/", host, list), engine::kLockComplete);  // the folder itself
    runCommand("unzip -Z1 '" + archive.string() + "'", &listing);
    EXPECT_EQ(listing, "Photos/\n");
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_TRUE(fs::is_directory(item));
}

TEST_F(JobTest, NeitherFormOrBothFormsChangeNothing)
{
    // Neither the item nor its archive exists, so the job returns empty text and changes nothing.
    EXPECT_EQ(Lock(item), "");
    EXPECT_NE(RunJob("/", host, list).find("Failed"), std::string::npos);
    fs::create_directory(item);
    writeFile(item / "f", "plain");
    writeFile(archive, "an older archive");
    // Both forms exist: the result names the conflict, and neither the older archive nor the plain
    // file is touched.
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
    // The lock fails on the unreadable file and names it. The plain item is kept and no archive is
    // left.
    const std::string result = Lock(item);
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_NE(result.find("text.txt"), std::string::npos) << result;
    ::chmod((item / "text.txt").c_str(), 0644);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    ::chmod((item / "text.txt").c_str(), 0);
    // The file's bits are back at 0 here, as they were when `before` was taken, so the two
    // snapshots compare like for like; afterwards they return to 0644.
    EXPECT_EQ(Snap(work), before);
    ::chmod((item / "text.txt").c_str(), 0644);
}

TEST_F(JobTest, FileRemovedDuringTheLockKeepsTheRest)
{
    MakeSampleTree(item);
    // The first progress report comes while the tree is being stored. text.txt is removed then,
    // and only once, because it no longer exists at later reports.
    list.onProgress = [&](int) {
        if (fs::exists(item / "text.txt"))
            fs::remove(item / "text.txt");
    };
    const std::string result = Lock(item);
    // The vanished file makes the lock fail with a message. The rest of the plain item stays in
    // place, big.bin with its 200000 bytes included.
    EXPECT_NE(result, engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(readFile(item / "big.bin").size(), 200000u);
    EXPECT_FALSE(host.messages.empty());
}

TEST_F(JobTest, SpecialFileIsRefusedBeforeAnythingIsWritten)
{
    MakeSampleTree(item);
    // A named pipe two levels down is enough to refuse the whole item. The snapshot shows that no
    // archive or work file was made.
    ASSERT_EQ(::mkfifo((item / "d1" / "pipe").c_str(), 0600), 0);
    const Snapshot before = Snap(work);
    const std::string result = Lock(item);
    EXPECT_NE(result.find("special file"), std::string::npos) << result;
    EXPECT_EQ(Snap(work), before);
}

TEST_F(JobTest, DamagedArchiveOrWrongPasswordKeepsTheArchive)
{
    // (i * 31) % 253 repeats every 253 bytes, because 31 * 253 is a multiple of 253.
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

    // One wrong password in 256 passes an entry's one-byte check and fails
    // later as damaged data; one such, refused by the other entry, is still
    // a wrong password.
    const auto passesCheck = [&](const std::string& password, int index) {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        zip.SetArchivePassword(password);
        try {
            zip.OpenEntryForRead(index);
            return true;
        } catch (const CZipException& e) {
            if (e.GetCause() != CZipException::badPassword)
                throw;
            return false;
        }
    };
    // Indexes of the two file entries, with folder entries skipped.
    std::vector<int> files;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        for (int i = 0; i < zip.GetEntryCount(); ++i)
            if (!zip.GetEntryHeader(i).IsFolder())
                files.push_back(i);
    }
    ASSERT_EQ(files.size(), 2u);
    // Tries passwords one by one until exactly one of the two entries accepts the password. Each
    // entry passes one wrong password in 256, so the two disagree about 2 x 1/256 x 255/256,
    // roughly one try in 128, and the bound of 20000 leaves a wide margin.
    for (int n = 0;; ++n) {
        ASSERT_LT(n, 20000);
        host.password = "AnotherPassword" + std::to_string(n);
        if (passesCheck(host.password, files[0]) != passesCheck(host.password, files[1]))
            break;
    }
    // The entry that passed the check byte fails later on its data. The other entry's refusal
    // still shows the password is wrong, so the result is Unlock failed and nothing comes out.
    result = Lock(item);
    EXPECT_NE(result.find("Unlock failed"), std::string::npos) << host.password << ": " << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_EQ(readFile(archive), good);
    // The right password again for the rest of the test.
    host.password = kArchivePassword;

    // A damaged byte in the middle of the data: the intact entries come
    // back, the damaged one is named and the archive stays beside them.
    std::string bad = good;
    // XOR with 0x55 flips four bits of the archive's middle byte. The test expects that byte to
    // fall inside data.bin's entry.
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x55);
    writeFile(archive, bad);
    result = Lock(item);
    EXPECT_NE(result.find("data.bin"), std::string::npos) << result;
    EXPECT_NE(result.find("incomplete"), std::string::npos) << result;
    // small.txt comes out intact beside the archive, data.bin does not, and the archive is kept
    // byte for byte.
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"}));
    EXPECT_EQ(readFile(item / "small.txt"), "small file");
    EXPECT_FALSE(fs::exists(item / "data.bin"));
    EXPECT_EQ(readFile(archive), bad);
    EXPECT_NE(Lock(item).find("both"), std::string::npos);  // the archive is never replaced
    // The partial item is removed so the next case starts with the archive alone.
    fs::remove_all(item);

    // Not an archive at all.
    writeFile(archive, "not a zip file at all");
    result = Lock(item);
    // A file at the archive's name that is not a ZIP is reported as one that cannot be opened, and
    // it is kept.
    EXPECT_NE(result.find("cannot be opened"), std::string::npos) << result;
    EXPECT_EQ(readFile(archive), "not a zip file at all");

    writeFile(archive, good);
    // With the good archive back and the right password, the 300000 bytes come out exactly.
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(readFile(item / "data.bin"), data);
}

TEST_F(JobTest, ArchiveHeldByAnotherHolderIsKept)
{
    fs::create_directory(item);
    writeFile(item / "f.txt", "content");
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    // A FileLock held on the archive by a second holder stands for other work on the same file.
    platform::FileLock other;
    ASSERT_TRUE(other.HoldExisting(archive.string()));
    const std::string result = Lock(item);
    // The job reports the archive as in use and leaves it. Once the other holder releases it, the
    // same request unlocks.
    EXPECT_NE(result.find("in use"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    other.Release();
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
}

TEST_F(JobTest, HeldArchivesPastTheDescriptorLimitCostNoDescriptorAndStopNoJob)
{
    // A list of locked items longer than the process may open files: the
    // table holds them all, keeps only a few descriptors, and jobs run.
    const fs::path many = dir.path() / "many";
    fs::create_directory(many);
    std::vector<std::string> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back((many / ("Item" + std::to_string(i) + ".____dwl")).string());
        writeFile(held.back(), "archive");
    }
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // Only the soft limit drops, to 96 descriptors. That is fewer than the 300 archives held, so
    // one descriptor per archive could not fit.
    low.rlim_cur = 96;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Restores the limit and empties the shared table even when an ASSERT leaves the test early,
    // so later tests see neither the low limit nor the held archives.
    struct Restore {
        rlimit limit;
        ~Restore()
        {
            ::setrlimit(RLIMIT_NOFILE, &limit);
            engine::Locker::Instance().Clear();
        }
    } restore{saved};
    auto& table = engine::Locker::Instance();
    for (const auto& archivePath : held)
        table.Hold(archivePath);
    for (const auto& archivePath : held)
        EXPECT_TRUE(table.IsHeld(archivePath)) << archivePath;
    // Holding 300 archives leaves exactly DescriptorBound descriptors open, here 12, while every
    // archive still counts as held.
    EXPECT_EQ(table.DescriptorsHeld(), engine::Locker::DescriptorBound());
    EXPECT_EQ(engine::Locker::DescriptorBound(), 12u);

    fs::create_directory(item);
    writeFile(item / "f.txt", "content");
    EXPECT_EQ(Lock(item), engine::kLockComplete);
    // An archive held in this table does not stop a job in the same process from unlocking it.
    table.Hold(archive.string());
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(readFile(item / "f.txt"), "content");
    EXPECT_TRUE(host.messages.empty());
    // Releasing the first archive held drops the count to 11. That archive was therefore one of
    // those with a descriptor, and its place is not filled by another.
    table.Release(held.front());
    EXPECT_FALSE(table.IsHeld(held.front()));
    EXPECT_EQ(table.DescriptorsHeld(), engine::Locker::DescriptorBound() - 1);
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
    // Unlocking Other is refused because its entries belong to another item. The newer file and
    // the renamed archive are both kept.
    const std::string result = RunJob((work / "Other").string(), host, list);
    EXPECT_NE(result.find("not part of Other"), std::string::npos) << result;
    EXPECT_EQ(readFile(item / "f.txt"), "newer");
    EXPECT_TRUE(fs::exists(work / "Other.____dwl"));
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Other.____dwl", "Photos"}));

    // The item appears while its archive is being extracted.
    fs::rename(work / "Other.____dwl", archive);
    // Photos is hidden as Newer so the unlock can start. It is put back at the first progress
    // report, while entries are still coming out.
    fs::rename(item, work / "Newer");
    list.onProgress = [&](int) {
        if (!fs::exists(work / "Newer"))
            return;
        fs::rename(work / "Newer", item);
    };
    const std::string raced = Lock(archive);
    list.onProgress = nullptr;
    // The unlock notices that the item appeared. It keeps the newer content, and it keeps an
    // archive that unzip still accepts.
    EXPECT_NE(raced.find("already exists"), std::string::npos) << raced;
    EXPECT_EQ(readFile(item / "f.txt"), "newer");
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"}));
    EXPECT_TRUE(UnzipAccepts(archive));
}

TEST_F(JobTest, ProgressIsThrottled)
{
    // 300 files of 3000 bytes each: the progress callback must run at least once and at most 102
    // times, however many entries there are.
    fs::create_directory(item);
    for (int i = 0; i < 300; ++i)
        writeFile(item / ("f" + std::to_string(i)), std::string(3000, 'x'));
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    EXPECT_LE(list.progressCalls, 102);
    EXPECT_GE(list.progressCalls, 1);
}

TEST_F(JobTest, AnInterruptedRemovalIsFinishedOnlyWhenTheArchiveHoldsEverything)
{
    // Cut short once the archive is in place, before the plain item goes;
    // then the plain item is changed (or not) before the next request.
    struct Case { const char* name; std::function<void()> change; bool finished; };
    // The first change turns "alpha" into "ALPHA", which keeps the same five bytes of size, so
    // size alone cannot reveal it. The second change adds a file the archive never held.
    const Case cases[] = {
        {"a file edited in place, same size", [&] { writeFile(item / "a.txt", "ALPHA"); }, false},
        {"something more", [&] { writeFile(item / "new.txt", "written later"); }, false},
        {"exactly what the archive holds", [] {}, true},
    };
    for (const auto& c : cases) {
        fs::create_directories(item / "sub");
        writeFile(item / "a.txt", "alpha");
        writeFile(item / "sub" / "b.txt", "beta");
        // Cuts the first lock once the archive is in place but before the plain item is removed.
        // The removal marker shows that the job is unfinished.
        CutAt cut("lock:archive-in-place");
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos) << c.name;
        cut.Off();
        ASSERT_TRUE(fs::exists(work / ".Photos.tvxremove.tmp")) << c.name;
        c.change();
        const Snapshot changed = Snap(item);
        // The next plain request finds the marker and compares the item with the archive. Only an
        // item that matches the archive exactly is removed.
        const std::string result = Lock(item);
        if (c.finished) {
            EXPECT_EQ(result, engine::kLockComplete) << c.name;
            EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"}) << c.name;
        } else {
            EXPECT_NE(result.find("both"), std::string::npos) << c.name << ": " << result;
            // An item that differs is left exactly as changed, so no edit is lost.
            EXPECT_EQ(Snap(item), changed) << c.name;
            // No marker stays to answer for a later request.
            EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"})) << c.name;
        }
        fs::remove_all(item);
        fs::remove(archive);
    }
}

TEST_F(JobTest, ARemovalCutShortAnywhereIsFinishedByTheNextRequest)
{
    // 40 files, then 4 folders, go on several threads; the n-th deletion of
    // a run (files first, the item's own folder last) is cut as a crash
    // would, and so again in the run that finishes the job.
    auto make = [&] {
        // make puts 14 files in a/b (i % 3 == 0), 13 in a and 13 in ro, sized 100 to 139 bytes,
        // and then makes ro read-only.
        fs::create_directories(item / "a" / "b");
        fs::create_directories(item / "ro");
        for (int i = 0; i < 40; ++i)
            writeFile(item / (i % 3 == 0 ? "a/b" : i % 3 == 1 ? "a" : "ro") / ("f" + std::to_string(i)),
                      std::string(static_cast<size_t>(100 + i), static_cast<char>('a' + i % 26)));
        ::chmod((item / "ro").c_str(), 0555);
    };
    struct Case { int cut; int cutAgain; };  // 0: not cut
    // The 40 files are removed before the folders. Cuts 1 and 40 hit the first and last file, 41
    // the first folder and 44 the item's own folder. {3, 10} and {39, 1} also cut the run that
    // finishes the job.
    const Case cases[] = {{1, 0}, {17, 0}, {40, 0}, {41, 0}, {44, 0}, {3, 10}, {39, 1}};
    for (const auto& c : cases) {
        make();
        const Snapshot before = Snap(work);
        std::atomic<int> calls{0};
        // The count is atomic because removals run on several threads. The hook returns true only
        // for the call whose number equals cut, so exactly one deletion is stopped.
        engine::FaultPoint::SetHook([&, cut = c.cut](const char* at) {
            return std::string(at) == "lock:removing" && ++calls == cut;
        });
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos) << c.cut;
        ASSERT_TRUE(fs::exists(work / ".Photos.tvxremove.tmp")) << c.cut;
        if (c.cutAgain) {
            calls = 0;
            engine::FaultPoint::SetHook([&, cut = c.cutAgain](const char* at) {
                return std::string(at) == "lock:removing" && ++calls == cut;
            });
            EXPECT_NE(Lock(item).find("cut short"), std::string::npos) << c.cut;
            ASSERT_TRUE(fs::exists(work / ".Photos.tvxremove.tmp")) << c.cut;
        }
        // With no hook, the next request must finish the removal and leave only the archive.
        // Unlocking must then give back the exact starting tree, ro's read-only bits included.
        engine::FaultPoint::SetHook(nullptr);
        EXPECT_EQ(Lock(item), engine::kLockComplete) << c.cut;
        EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"}) << c.cut;
        ASSERT_EQ(Lock(item), engine::kUnlockComplete) << c.cut;
        EXPECT_EQ(Snap(work), before) << c.cut;
        ::chmod((item / "ro").c_str(), 0755);
        // ro has just been given 0755 again, so remove_all can delete what it holds.
        fs::remove_all(item);
    }
}

TEST_F(JobTest, AnInterruptedJobIsFinishedAfterTheFolderWasCopied)
{
    // A copy (or a restore from a backup, or a remount without stable inode
    // numbers) gives every file a new inode: the markers know their archive
    // by what it holds.
    for (const char* point : {"lock:archive-in-place", "unlock:item-in-place"}) {
        // "unlock:item-in-place" does not begin with "lock:", so locking is true only for the
        // first point.
        const bool locking = std::string(point).rfind("lock:", 0) == 0;
        fs::create_directories(item / "sub");
        writeFile(item / "a.txt", "alpha");
        writeFile(item / "sub" / "b.txt", "beta");
        const Snapshot plain = Snap(item);
        if (!locking) {
            // The unlock case starts from a locked item.
            ASSERT_EQ(Lock(item), engine::kLockComplete);
        }
        {
            CutAt cut(point);
            EXPECT_NE(Lock(item).find("cut short"), std::string::npos) << point;
        }
        const fs::path copy = dir.path() / "copy";
        // The copy, not the original, is asked to finish. The same request on the copy must end
        // the job in the direction that was cut.
        ASSERT_EQ(runCommand("cp -a '" + work.string() + "' '" + copy.string() + "'"), 0);
        EXPECT_EQ(Lock(copy / "Photos"), locking ? engine::kLockComplete : engine::kUnlockComplete) << point;
        EXPECT_EQ(Names(copy), std::vector<std::string>{locking ? "Photos.____dwl" : "Photos"}) << point;
        if (!locking) {
            // For the unlock, the copied item must equal the plain tree from before the lock.
            EXPECT_EQ(Snap(copy / "Photos"), plain) << point;
        }
        fs::remove_all(copy);
        // A fresh work folder for the next point.
        fs::remove_all(work);
        fs::create_directories(work);
    }
}

TEST_F(JobTest, BothFormsAreComparedAndTheWholeOneNamed)
{
    // Only the user's own archive, whose seal proves it, speaks for the item
    // beside it (another user's or a classic one: tests/cli/ForeignArchiveTest).
    host.strong = true;
    host.key = "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN";
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "b.txt", "beta");
    writeFile(item / "sub" / "c.txt", "gamma");
    const Snapshot whole = Snap(work);
    const fs::path copy = dir.path() / "copy";
    // A whole copy of the item, kept so it can be put back beside the archive.
    ASSERT_EQ(runCommand("cp -a '" + item.string() + "' '" + copy.string() + "'"), 0);
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string locked = readFile(archive);
    // The whole item beside its archive.
    ASSERT_EQ(runCommand("cp -a '" + copy.string() + "' '" + item.string() + "'"), 0);
    // The whole item beside its archive: the job finds that both forms hold the same content and
    // says so.
    std::string result = Lock(item);
    EXPECT_NE(result.find("both hold the same content"), std::string::npos) << result;

    // Part of it: an unlock cut short on a copy, say.
    fs::remove(item / "sub" / "c.txt");
    result = Lock(item);
    EXPECT_NE(result.find("is incomplete (2 of 3 files); the archive holds everything: unlock again to restore it"),
              std::string::npos) << result;
    // -show unlocks over the partial item and gives back the whole tree.
    EXPECT_EQ(RunJob(item.string(), host, list, "-show"), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), whole);

    // Something of the item's own: nothing is touched.
    writeFile(archive, locked);
    // Now b.txt differs. a.txt and sub/c.txt still match the archive, 2 of 3, so the two forms
    // hold different files and -show does nothing.
    writeFile(item / "b.txt", "BETA");
    result = Lock(item);
    EXPECT_NE(result.find("hold different files (2 of its 3 files are in the archive"), std::string::npos) << result;
    EXPECT_EQ(RunJob(item.string(), host, list, "-show").find("Nothing done"), 0u);
    EXPECT_EQ(readFile(item / "b.txt"), "BETA");
    EXPECT_EQ(readFile(archive), locked);
}

TEST_F(JobTest, AnInterruptedLockRemovesNothingForAnArchiveThatIsNotTheUsers)
{
    // The marker is the job's own and names the archive by its stamp; the
    // file at the archive's name now belongs to another user (her copy of
    // it, put there in a folder both may change).
    if (!IsRoot())
        GTEST_SKIP() << "giving the archive to another user needs root";
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "b.txt", "beta");
    {
        CutAt cut("lock:archive-in-place");
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos);
    }
    ASSERT_TRUE(fs::exists(work / ".Photos.tvxremove.tmp"));
    // Giving the file another owner means the file at the archive's name is no longer the user's.
    ASSERT_EQ(::chown(archive.c_str(), 65534, 65534), 0);
    const Snapshot before = Snap(item);
    const std::string result = Lock(item);
    // The next request refuses and names both paths, and the item stays exactly as the snapshot
    // recorded it.
    EXPECT_NE(result.find(item.string() + " is the plain item and " + archive.string() +
                          " an archive that belongs to another user"),
              std::string::npos) << result;
    EXPECT_EQ(Snap(item), before);
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(JobTest, AnInterruptedUnlockIsFinishedWithTheItemsOwnBitsAndTimes)
{
    // Cut short once the item is in place, before its top folder got its
    // own bits and time back and before the archive went.
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "b.txt", "beta");
    ::chmod(item.c_str(), 0751);
    // Bits 0751 and a modification time of 1000000000 s go on the folder after its files are
    // written, so writing the files cannot move that time.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, item.c_str(), old, 0);
    const Snapshot before = Snap(work);
    struct Case { const char* name; std::function<void()> change; bool finished; };
    const Case cases[] = {
        {"a file missing", [&] { fs::remove(item / "sub" / "b.txt"); }, false},
        {"the whole item", [] {}, true},
    };
    // Each case locks, then cuts the unlock once the item is in place. The unlock marker shows
    // that the job is unfinished.
    for (const auto& c : cases) {
        ASSERT_EQ(Lock(item), engine::kLockComplete) << c.name;
        CutAt cut("unlock:item-in-place");
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos) << c.name;
        cut.Off();
        ASSERT_TRUE(fs::exists(work / ".Photos.tvxunlocked.tmp")) << c.name;
        c.change();
        // Finishing the unlock gives the top folder its own bits and time back. With a file
        // missing, both forms stay, and the archive still unlocks once the partial item is gone.
        const std::string result = Lock(item);
        if (c.finished) {
            EXPECT_EQ(result, engine::kUnlockComplete) << c.name;
            EXPECT_EQ(Snap(work), before) << c.name;
            struct stat st {};
            ASSERT_EQ(::stat(item.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0751u);
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
        } else {
            EXPECT_NE(result.find("both"), std::string::npos) << c.name << ": " << result;
            EXPECT_TRUE(UnzipAccepts(archive)) << c.name;
            EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"})) << c.name;
            fs::remove_all(item);
            ASSERT_EQ(Lock(item), engine::kUnlockComplete) << c.name;
            EXPECT_EQ(Snap(work), before) << c.name;
        }
    }
}

TEST_F(JobTest, StrongArchivesUnlockOnlyWithTheKeyAndFinishInterruptedJobs)
{
    host.strong = true;
    host.key = "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN";
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", std::string(5000, 'a'));
    writeFile(item / "sub" / "b.txt", "beta");
    const Snapshot before = Snap(work);
    ASSERT_EQ(Lock(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());

    // No key in this session, or another one: the archive stays and the
    // message names the way back.
    const std::string locked = readFile(archive);
    // With the key absent or wrong, the archive is kept byte for byte, no item appears, and the
    // message points to the recovery command.
    for (const char* other : {"", "22222-33333-44444-55555-66666-77777"}) {
        host.key = other;
        EXPECT_NE(Lock(item).find("tervax-cli recover"), std::string::npos) << other;
        EXPECT_EQ(readFile(archive), locked);
        EXPECT_FALSE(fs::exists(item));
    }
    host.key = "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN";

    // An interrupted removal and an interrupted unlock are finished: the
    // entries' data, read with the key, stands for the CRC AE-2 leaves out.
    ASSERT_EQ(Lock(item), engine::kUnlockComplete);
    {
        CutAt cut("lock:archive-in-place");
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos);
    }
    ASSERT_TRUE(fs::exists(work / ".Photos.tvxremove.tmp"));
    EXPECT_EQ(Lock(item), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    {
        CutAt cut("unlock:item-in-place");
        EXPECT_NE(Lock(item).find("cut short"), std::string::npos);
    }
    ASSERT_TRUE(fs::exists(work / ".Photos.tvxunlocked.tmp"));
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    // After both interruptions, the tree matches the first snapshot.
    EXPECT_EQ(Snap(work), before);
}

TEST_F(JobTest, StrongJobsDeriveEachEntrysKeyOnce)
{
    // The key derivation is most of a small AES entry's cost: a lock (write
    // and read-back) and an unlock (extraction and final check) each derive
    // one key per encrypted entry, whether a worker prepared the file or the
    // writer read it (a large file), and none for an empty file.
    host.strong = true;
    host.key = "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN";
    fs::create_directories(item / "sub");
    // 20 small files, each encrypted, plus one large file, make 21 encrypted entries. The empty
    // file adds no derivation, so each direction expects 21.
    constexpr int kSmall = 20;
    for (int i = 0; i < kSmall; ++i)
        writeFile(item / "sub" / ("f" + std::to_string(i)), std::string(100 + i, 'x'));
    writeFile(item / "large.bin", std::string(300000, 'y'));
    writeFile(item / "empty", "");
    const Snapshot before = Snap(work);
    constexpr std::uint64_t kEncrypted = kSmall + 1;

    // DerivationCount is a running total, so the test compares its difference across one job.
    std::uint64_t start = CZipAesCryptograph::DerivationCount();
    ASSERT_EQ(Lock(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_EQ(CZipAesCryptograph::DerivationCount() - start, kEncrypted);

    start = CZipAesCryptograph::DerivationCount();
    ASSERT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(CZipAesCryptograph::DerivationCount() - start, kEncrypted);
    EXPECT_EQ(Snap(work), before);
}

TEST_F(JobTest, ArchivesThatReachOutsideTheFolderOrRepeatAnEntryAreRefused)
{
    // A folder outside the work folder that must stay empty.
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
    // Each link entry carries the Unix symlink type in the top half of its external attributes,
    // and its data is the link's target.
    writeFile(dir / "make.py", script);
    // The script's stderr is silenced because Python's zipfile warns when a name is written twice,
    // as in the third archive.
    ASSERT_EQ(runCommand("python3 '" + (dir / "make.py").string() + "' '" + work.string() + "' '" + outside.string() + "' 2>/dev/null"), 0);

    // Each archive is refused as a whole with Unlock failed, so nothing is written through the
    // link, above the folder, or twice.
    for (const char* name : {"Evil", "Climb", "Twice", "Spelled"}) {
        const std::string result = RunJob((work / name).string(), host, list);
        EXPECT_NE(result.find("Unlock failed"), std::string::npos) << name << ": " << result;
    }
    // Nothing reached the outside folder, climbed.txt appears neither in dir nor one level above
    // it, and only the four archives remain.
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
    // The tree as it is when stored.
    engine::AddList stored;
    std::string error;
    ASSERT_TRUE(engine::TreeCollector::Build(item.string(), stored, &error)) << error;
    // Changed after the list was made, so this file no longer matches what was stored.
    writeFile(item / "ro" / "inner" / "edited.txt", "edited after it was stored");

    // RemoveStored deletes what still matches and keeps the edited file, naming it in the error.
    // gone.txt, which was unchanged, is gone.
    EXPECT_EQ(engine::LockSteps::RemoveStored(stored, &error), engine::LockSteps::Removal::Failed);
    EXPECT_NE(error.find("edited.txt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(item / "gone.txt"));
    EXPECT_EQ(readFile(item / "ro" / "inner" / "edited.txt"), "edited after it was stored");
    struct stat st {};
    ASSERT_EQ(::stat((item / "ro").c_str(), &st), 0);
    // ro still has its read-only bits afterwards.
    EXPECT_EQ(st.st_mode & 07777, 0555u);
}

TEST_F(JobTest, AnEditThatSetsItsTimeBackIsKept)
{
    // New bytes of the same size, the old modification time put back (as
    // touch -r, cp -p and rsync -t do) after the lock read the file.
    fs::create_directory(item);
    writeFile(item / "a.txt", "stored bytes");
    writeFile(item / "b.txt", "other");
    // Rewrites a.txt with other bytes of the same length, 12, and puts back its former access and
    // modification times.
    const auto editKeepingTime = [&] {
        struct stat st {};
        ASSERT_EQ(::stat((item / "a.txt").c_str(), &st), 0);
        writeFile(item / "a.txt", "edited bytes");
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (item / "a.txt").c_str(), times, 0), 0);
    };
    {
        // cut is false, so the edit happens once the archive is in place and the job goes on to
        // removal.
        CutAt edit("lock:archive-in-place", editKeepingTime, false);
        EXPECT_NE(Lock(item), engine::kLockComplete);
    }
    // The removal still spots the edit. It keeps a.txt as edited and keeps the archive, while the
    // unchanged b.txt is removed.
    EXPECT_EQ(readFile(item / "a.txt"), "edited bytes");
    EXPECT_FALSE(fs::exists(item / "b.txt"));
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(JobTest, ALinkAsTheItemOrSomethingElseAtTheArchivesNameIsNotLocked)
{
    fs::create_directories(work / "real" / "Docs");
    writeFile(work / "real" / "Docs" / "f", "plain");
    // One link to a folder and one dangling link, then a folder and a named pipe standing at
    // archive names.
    fs::create_symlink("real/Docs", work / "Docs");
    fs::create_symlink("nowhere", work / "Dangling");
    fs::create_directory(work / "Y.____dwl");
    writeFile(work / "Y.____dwl" / "inside", "user data");
    ASSERT_EQ(::mkfifo((work / "P.____dwl").c_str(), 0600), 0);
    const Snapshot before = Snap(work);
    struct Case {
        fs::path path;
        std::string direction;
        std::string wanted;
    };
    // A link is refused both by default and with -hide, and the message names its target. A
    // request for Y or for Y.____dwl, in any direction, finds a folder at the archive's name.
    const std::vector<Case> cases = {
        {work / "Docs", "", "is a symbolic link to real/Docs; lock the target instead"},
        {work / "Docs", "-hide", "is a symbolic link to real/Docs; lock the target instead"},
        {work / "Dangling", "", "is a symbolic link to nowhere; lock the target instead"},
        {work / "Y.____dwl", "", "Y.____dwl is a folder, not an archive"},
        {work / "Y", "-hide", "Y.____dwl is a folder, not an archive"},
        {work / "Y", "-show", "Y.____dwl is a folder, not an archive"},
        {work / "P", "", "P.____dwl is a special file, not an archive"},
    };
    for (const Case& c : cases) {
        const std::string result = RunJob(c.path.string(), host, list, c.direction);
        // Every refusal text begins with "Nothing done: ", and nothing in the work folder changes.
        EXPECT_EQ(result.rfind("Nothing done: ", 0), 0u) << result;
        EXPECT_NE(result.find(c.wanted), std::string::npos) << c.path << ": " << result;
    }
    EXPECT_EQ(Snap(work), before);
}

// Everything below `root` exactly: kind, mode, owner, bytes or link target,
// and the modification time to the 100 ns the archive's NTFS field keeps.
std::map<std::string, std::string> ExactSnap(const fs::path& root)
{
    std::map<std::string, std::string> snap;
    // Walks the tree with a stack of folders instead of recursion. The map sorts entries by
    // relative path, so two snapshots are equal only when every path and its text match.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = pending.back();
        pending.pop_back();
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat st {};
            // lstat describes a link itself and never follows it.
            EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
            // Nanoseconds are cut to 100 ns units: 1700000000 s and 123456789 ns give
            // 17000000001234567.
            const std::int64_t ticks = (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) / 100;
            std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                               std::to_string(st.st_gid) + " ";
            // A link is compared by its target, with no time.
            if (S_ISLNK(st.st_mode)) {
                text += "-> " + fs::read_symlink(entry.path()).string();
            } else {
                text += std::to_string(ticks);
                if (S_ISDIR(st.st_mode))
                    pending.push_back(entry.path());
                else
                    text += " " + readFile(entry.path());
            }
            snap[entry.path().lexically_relative(root).string()] = text;
        }
    }
    return snap;
}

TEST_F(JobTest, WhatComesBackIsExactlyWhatWentIn)
{
    fs::create_directories(item / "empty");
    fs::create_directories(item / "ro" / "deep");
    const std::string longName(200, 'n');
    // The first name gets no bytes, giving an empty file; the others hold text naming themselves.
    // The last two names contain bytes that are not valid UTF-8.
    const std::vector<std::string> names = {"empty.txt", "small", longName, "caf\xe9-latin1", "\xff\xfe raw"};
    int n = 0;
    for (const std::string& name : names)
        writeFile(item / name, n++ == 0 ? "" : name + " holds its own bytes");
    // Eight modes, from owner-read-only up to 0777.
    for (unsigned mode : {0400u, 0444u, 0500u, 0600u, 0640u, 0700u, 0755u, 0777u}) {
        const fs::path file = item / ("mode" + std::to_string(mode));
        writeFile(file, "mode");
        ::chmod(file.c_str(), mode);
    }
    writeFile(item / "ro" / "deep" / "f", "inside a read-only folder");
    fs::create_symlink("small", item / "link");
    fs::create_symlink("../../nowhere", item / "ro" / "dangling");
    // Under root, owners other than the test's own are set on a file, on a link itself (lchown)
    // and on a folder.
    if (IsRoot()) {
        ASSERT_EQ(::lchown((item / "small").c_str(), 4321, 8765), 0);
        ASSERT_EQ(::lchown((item / "link").c_str(), 4322, 8766), 0);
        ASSERT_EQ(::lchown((item / "ro").c_str(), 4323, 8767), 0);
    }
    // Times with nanoseconds, deepest first so a folder's stays as set.
    std::int64_t seconds = 1700000000;
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(item))
        all.push_back(entry.path());
    // Descending path order puts each entry before the folder that holds it, because a folder's
    // path is a prefix of its children's paths. The item itself comes last.
    std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    all.push_back(item);
    for (const fs::path& path : all) {
        // Each path gets its own second count, 3601 apart, with nanoseconds of 987654321 minus
        // seconds % 1000. The second path gets 1700003601 s and 987653720 ns.
        const struct timespec times[2] = {{seconds, 123456789}, {seconds, 987654321 - seconds % 1000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
        seconds += 3601;
    }
    ::chmod((item / "ro").c_str(), 0555);
    // ro goes read-only only after the times are set; chmod leaves modification times alone.
    const auto before = ExactSnap(work);

    ASSERT_EQ(Lock(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    // Peers read the archive with its new fields.
    std::string out;
    const std::string a = "'" + archive.string() + "'";
    EXPECT_TRUE(UnzipAccepts(archive));
    // 7-Zip and Python's zipfile each test every entry with the password.
    EXPECT_EQ(runCommand(std::string("7zz t -p") + kArchivePassword + " " + a, &out), 0) << out;
    EXPECT_EQ(runCommand("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "z.setpassword(sys.argv[2].encode()); sys.exit(z.testzip() is not None)\" " + a + " " +
                         kArchivePassword, &out), 0) << out;
    ASSERT_EQ(Lock(item), engine::kUnlockComplete);
    const auto after = ExactSnap(work);
    // bsdtar reads no deflated links: it gets an archive without them.
    writeFile(work / "plain.txt", "plain");
    // bsdtar is given a one-file archive. `after` was taken before plain.txt was written, so
    // plain.txt is not part of the comparison.
    ASSERT_EQ(Lock(work / "plain.txt"), engine::kLockComplete);
    EXPECT_EQ(runCommand(std::string("bsdtar -xOf '") + (work / "plain.txt.____dwl").string() + "' --passphrase " +
                         kArchivePassword, &out), 0) << out;
    EXPECT_EQ(out, "plain");
    EXPECT_EQ(after, before);
    ::chmod((item / "ro").c_str(), 0755);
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
    // The mount needs root and a working tmpfs; otherwise the test skips.
    if (!IsRoot() || runCommand("mount -t tmpfs -o size=1m tmpfs '" + (item / "mnt").string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting needs root";
    writeFile(item / "mnt" / "b.txt", "beta");
    result = Lock(item);
    // The tmpfs is unmounted before any EXPECT, so a failed check leaves no mount behind.
    runCommand("umount '" + (item / "mnt").string() + "'");
    EXPECT_NE(result.find("mount point"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos"});
    EXPECT_EQ(readFile(item / "a.txt"), "alpha");
}

TEST_F(JobTest, NamesThatNearlyFillADirectoryEntryLockAndUnlock)
{
    // The archive name still fits; the helper names beside it must too.
    for (const size_t length : {238, 240, 247}) {
        // Archive names add 8 bytes, so 247 gives 255, the usual limit for one name on Linux file
        // systems. 250 is refused in LimitsAreFoundBeforeAnythingIsWritten.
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
    // One request object runs twice: in the main job, and in a second thread started at the main
    // job's first progress report, as row 1.
    const engine::JobRequest request = Request(item.string());
    std::thread second;
    list.onProgress = [&](int) {
        if (second.joinable())
            return;
        // The thread captures everything by reference and is joined before the test leaves.
        second = std::thread([&] { engine::SpecificWorkItem(list, 1, request, host).DoWork(0); });
        // The second job counts as busy once it knows of the first.
        while (host.busy < 2)
            std::this_thread::yield();
    };
    // Both rows report LockComplete and only the archive is left, so the second job did not turn
    // the item back.
    EXPECT_EQ(Lock(item), engine::kLockComplete);
    ASSERT_TRUE(second.joinable());
    second.join();
    EXPECT_EQ(list.Text(1), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});

    // A later request turns it back.
    list.onProgress = nullptr;
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(Snap(item), before);
}

TEST_F(JobTest, WorkFileNamesTakenByTheUserAreLeftAlone)
{
    // Each case plants one user file or folder at a work-file name. The job refuses with a message
    // about work files and touches nothing.
    struct Case { const char* name; std::function<void()> make; fs::path kept; };
    const Case cases[] = {
        {"a file named like the lock's work folder", [&] { writeFile(work / ".Photos.tvxlock.tmp", "mine"); },
         work / ".Photos.tvxlock.tmp"},
        {"a folder named like the unlock's work folder",
         [&] { fs::create_directory(work / ".Photos.tvxunlock.tmp"); writeFile(work / ".Photos.tvxunlock.tmp" / "f", "mine"); },
         work / ".Photos.tvxunlock.tmp" / "f"},
        {"an empty file named like a marker", [&] { writeFile(work / ".Photos.tvxremove.tmp", ""); },
         work / ".Photos.tvxremove.tmp"},
        {"a work-file name inside the item", [&] { writeFile(item / "sub" / ".x.tvxunlocked.tmp", "mine"); },
         item / "sub" / ".x.tvxunlocked.tmp"},
        // Without the program's stamp even an empty folder is a user's.
        {"an empty folder named like the lock's work folder", [&] { fs::create_directory(work / ".Photos.tvxlock.tmp"); },
         work / ".Photos.tvxlock.tmp"},
        {"an empty folder named like the unlock's work folder",
         [&] { fs::create_directory(work / ".Photos.tvxunlock.tmp"); }, work / ".Photos.tvxunlock.tmp"},
        // Beginning like a marker is not being one.
        {"a file that begins like a marker",
         [&] { writeFile(work / ".Photos.tvxremove.tmp", std::string(engine::HelperFiles::kSignature) + "remove 1 2 3 4 5 - and my notes\n"); },
         work / ".Photos.tvxremove.tmp"},
    };
    for (const auto& c : cases) {
        fs::create_directories(item / "sub");
        writeFile(item / "a.txt", "alpha");
        // The plant comes after the item exists, so the case that writes into sub has a folder to
        // write in.
        c.make();
        const Snapshot before = Snap(work);
        const std::string result = Lock(item);
        EXPECT_NE(result.find("work files"), std::string::npos) << c.name << ": " << result;
        EXPECT_EQ(Snap(work), before) << c.name;
        EXPECT_TRUE(fs::exists(c.kept)) << c.name;
        // A fresh work folder for every case.
        fs::remove_all(work);
        fs::create_directories(work);
    }
}

TEST_F(JobTest, AWorkFolderCutShortWhileGoingIsNeverTakenForAUsers)
{
    // Each moment of a work folder's removal, on both ways: what a crash
    // there leaves is known as the program's, and the next job clears it.
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "b.txt", "beta");
    const Snapshot before = Snap(work);
    // Trace: a cut lock still completes and leaves an extra entry; the next request unlocks and
    // clears it, and the third locks again. The same follows with a cut unlock, so each point ends
    // back at the plain tree.
    for (const char* point : {"work-folder:emptied", "work-folder:staged", "work-folder:unstamped"}) {
        for (const char* expected : {engine::kLockComplete, engine::kUnlockComplete}) {
            {
                CutAt cut(point);
                EXPECT_EQ(Lock(item), expected) << point;
            }
            EXPECT_GT(Names(work).size(), 1u) << point << ": something is left to clear";
            EXPECT_EQ(Lock(item), expected == engine::kLockComplete ? engine::kUnlockComplete : engine::kLockComplete)
                << point;
            EXPECT_EQ(Lock(item), expected) << point;
        }
        EXPECT_EQ(Snap(work), before) << point;
    }
}

TEST_F(JobTest, AnItemWhoseInnerItemHasAJobIsNotLockedUntilItEnds)
{
    fs::create_directories(item / "sub" / "inner");
    writeFile(item / "a.txt", "alpha");
    writeFile(item / "sub" / "inner" / "b.txt", "beta");
    const Snapshot before = Snap(work);
    {
        // A job on Photos/sub/inner, in this process or another: its lock
        // file is inside Photos while it runs.
        engine::PathLock inner;
        // Acquire puts its lock file in the inner item's parent, sub, which lies inside Photos.
        ASSERT_TRUE(inner.Acquire((item / "sub" / "inner").string()));
        ASSERT_TRUE(fs::exists(item / "sub" / engine::PathLock::kLockFileName));
        const std::string result = Lock(item);
        EXPECT_NE(result.find("a job on an item inside Photos is running"), std::string::npos) << result;
        EXPECT_NE(result.find("try again when it ends"), std::string::npos) << result;
    }
    EXPECT_EQ(Snap(work), before);  // the lock file went with the job

    // What a killed inner job leaves is named as such, and kept.
    std::string stamped;
    {
        engine::PathLock killed;
        ASSERT_TRUE(killed.Acquire((item / "sub" / "inner").string()));
        // The lock file's content as a live job writes it, read before the scope releases it.
        stamped = readFile(item / "sub" / engine::PathLock::kLockFileName);
    }
    // Written back after the release, the file looks like what a killed job leaves.
    writeFile(item / "sub" / engine::PathLock::kLockFileName, stamped);
    const std::string result = Lock(item);
    EXPECT_NE(result.find("left from an interrupted job"), std::string::npos) << result;
    EXPECT_TRUE(fs::exists(item / "sub" / engine::PathLock::kLockFileName));
    // A job on the inner item finishes it; then the outer lock goes through.
    engine::PathLock inner;
    ASSERT_TRUE(inner.Acquire((item / "sub" / "inner").string()));
    // Acquiring and releasing the inner lock clears the leftover, so the tree matches the snapshot
    // and the outer lock goes through.
    inner.Release();
    EXPECT_EQ(Snap(work), before);
    EXPECT_EQ(Lock(item), engine::kLockComplete);
}

TEST_F(JobTest, AnArchiveRestoresItsItemAndNothingElse)
{
    // Each archive is well formed but names something beyond the Photos item. Every one is refused
    // as a whole and kept exactly as written.
    struct Case { const char* name; Entries entries; const char* why; };
    const Case cases[] = {
        {"a name beside the item", {{"Photos/", ""}, {"Photos/a", "a"}, {".bash_login", "planted"}}, "not part of Photos"},
        {"another item only", {{"other/", ""}, {"other/f", "f"}}, "not part of Photos"},
        {"a work file beside the item", {{"Photos/", ""}, {".Photos.tvxremove.tmp/precious", "p"}}, "not part of Photos"},
        {"a work-file name inside the item", {{"Photos/", ""}, {"Photos/.a.tvxlock.tmp", "x"}}, "work files"},
        {"an entry named like the parent", {{"Photos/", ""}, {"./Photos/a", "a"}}, "outside the folder"},
    };
    std::vector<std::pair<fs::path, Entries>> archives;
    for (const auto& c : cases)
        archives.emplace_back(dir / c.name, c.entries);
    // All five archives come from a single Python run.
    MakeZips(archives);
    for (const auto& c : cases) {
        // The archive is put at the archive's name so Lock(item) unlocks it, and it is removed at
        // the end of the case.
        fs::rename(dir / c.name, archive);
        const std::string bytes = readFile(archive);
        const std::string result = Lock(item);
        EXPECT_NE(result.find("Unlock failed"), std::string::npos) << c.name << ": " << result;
        EXPECT_NE(result.find(c.why), std::string::npos) << c.name << ": " << result;
        EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"}) << c.name;
        EXPECT_EQ(readFile(archive), bytes) << c.name;
        fs::remove(archive);
    }
}

TEST_F(JobTest, ADamagedEntryKeepsTheArchiveAndGivesBackTheRest)
{
    const std::string damaged(20000, 'B');
    // Stored and without a password, so b.txt's 20000 'B's appear in the archive as they are and
    // can be found.
    MakeZips({{archive, {{"Photos/", ""}, {"Photos/a.txt", std::string(20000, 'A')}, {"Photos/b.txt", damaged},
                         {"Photos/c.txt", "cc"}}}}, true);
    std::string bytes = readFile(archive);
    const size_t at = bytes.find(damaged);
    ASSERT_NE(at, std::string::npos);
    // One byte half-way through b.txt's data becomes 'X', so b.txt's check fails when it is
    // extracted.
    bytes[at + 10000] = 'X';
    writeFile(archive, bytes);

    const std::string result = Lock(item);
    EXPECT_NE(result.find("Unlock incomplete"), std::string::npos) << result;
    EXPECT_NE(result.find("b.txt"), std::string::npos) << result;
    EXPECT_EQ(readFile(item / "a.txt"), std::string(20000, 'A'));
    EXPECT_EQ(readFile(item / "c.txt"), "cc");
    EXPECT_FALSE(fs::exists(item / "b.txt"));
    EXPECT_EQ(readFile(archive), bytes);
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"}));
    // The partial item beside the archive counts as both forms existing.
    EXPECT_NE(Lock(item).find("both"), std::string::npos);
    EXPECT_EQ(readFile(archive), bytes);
}

// The unlock extracts entries on every core; one damaged entry, wherever it
// lies in the archive, costs only itself: the rest comes back and the
// archive stays as it was.
TEST_F(JobTest, ADamagedEntryInAnyPositionCostsOnlyItself)
{
    fs::create_directory(item);
    std::map<std::string, std::string> files;
    for (int i = 0; i < 7; ++i) {
        std::string data;
        // f2 is 3 MiB; the others range from 4000 to 10000 bytes.
        const int size = i == 2 ? (3 << 20) : 4000 + 1000 * i;  // one spans several read pieces
        for (int k = 0; k < size; ++k)
            data += static_cast<char>((k * (31 + i) + k / 7) % 251);
        files["f" + std::to_string(i) + ".bin"] = data;
        writeFile(item / ("f" + std::to_string(i) + ".bin"), data);
    }
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string good = readFile(archive);

    // The file entries in archive order: name, where the middle of the data lies, size.
    struct Entry {
        std::string name;
        std::size_t middle;
        std::uint64_t size;
    };
    std::vector<Entry> entries;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        for (int i = 0; i < zip.GetEntryCount(); ++i) {
            CZipFileHeader h;
            zip.GetEntryInfo(h, i);
            if (h.IsFolder())
                continue;
            // A local header is 30 fixed bytes followed by the name and extra field. Their lengths
            // are 16-bit little-endian values at offsets 26 and 28, and the entry's data starts
            // after them.
            const std::size_t local = static_cast<std::size_t>(h.m_uOffset);
            const auto le16 = [&](std::size_t at) {
                return static_cast<std::size_t>(static_cast<unsigned char>(good[at]) |
                                                static_cast<unsigned char>(good[at + 1]) << 8);
            };
            const std::size_t data = local + 30 + le16(local + 26) + le16(local + 28);
            // middle is the data's start plus half its stored size.
            entries.push_back({fs::path(h.GetFileName()).filename().string(),
                               data + static_cast<std::size_t>(h.GetEffComprSize() / 2), h.m_uUncomprSize});
        }
        zip.CloseArchive();
    }
    ASSERT_EQ(entries.size(), files.size());
    std::size_t largest = 0;
    // The largest entry is found by uncompressed size; here it is f2.
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].size > entries[largest].size)
            largest = i;

    // With 7 entries, the cases damage indexes 0, 3 and 6, and the largest entry.
    const std::pair<const char*, std::size_t> positions[] = {
        {"first", 0}, {"middle", entries.size() / 2}, {"last", entries.size() - 1}, {"largest", largest}};
    for (const auto& [position, index] : positions) {
        SCOPED_TRACE(position);
        const Entry& damaged = entries[index];
        std::string bad = good;
        // XOR with 0x10 flips one bit in the middle of the chosen entry's stored data.
        bad[damaged.middle] = static_cast<char>(bad[damaged.middle] ^ 0x10);
        writeFile(archive, bad);
        const std::string result = Lock(item);
        EXPECT_NE(result.find("Unlock incomplete"), std::string::npos) << result;
        EXPECT_NE(result.find(damaged.name), std::string::npos) << result;
        for (const auto& [name, data] : files) {
            if (name == damaged.name)
                EXPECT_FALSE(fs::exists(item / name));
            else
                EXPECT_EQ(readFile(item / name), data) << name;
        }
        EXPECT_EQ(readFile(archive), bad);
        EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"}));
        // The partial item is removed so each position starts from the archive alone.
        fs::remove_all(item);
    }
    // With the good archive back, everything unlocks.
    writeFile(archive, good);
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    for (const auto& [name, data] : files)
        EXPECT_EQ(readFile(item / name), data) << name;
}

TEST_F(JobTest, APeersEntriesInAnyFolderOrderAndDepthComeOutWhole)
{
    // Extraction keeps the folders of the last entry open and starts the
    // next from the deepest one both share; folders are made starting
    // after what the folder made before shares. Entries that jump between
    // folders, siblings whose names share a prefix ("b", "bc") and a chain
    // deeper than the open folders kept must all still land where named.
    std::string deep = "d";
    // deep is d/l1/.../l20, a chain of 21 folders.
    for (int level = 1; level <= 20; ++level)
        deep += "/l" + std::to_string(level);
    const std::vector<std::string> files = {"a/b/c/f1", "x/f4", "a/bc/f2", deep + "/f5", "a/b/c/f3",
                                            deep + "/l21/f6", "a/bcd", "f7"};
    std::vector<std::string> folders = {"a/bc/", "a/", "a/b/c/d/", "a/b/", "a/b/c/", "x/", deep + "/l21/"};
    // Adds deep and each of its ancestors, cutting off the last name each time, down to "d".
    for (std::string chain = deep;; chain.resize(chain.rfind('/'))) {
        folders.push_back(chain + "/");  // deepest first
        if (chain.find('/') == std::string::npos)
            break;
    }
    for (const std::string& name : files) {
        fs::create_directories((item / name).parent_path());
        writeFile(item / name, "data of " + name);
    }
    for (const std::string& name : folders)
        fs::create_directories(item / name);
    const Snapshot before = Snap(item);
    // The peer stores the entries in the order named: folders first, jumbled.
    std::string names;
    for (const std::string& name : folders)
        names += " 'Photos/" + name + "'";
    for (const std::string& name : files)
        names += " 'Photos/" + name + "'";
    // zip -P writes a password-protected archive with the entries in the order given.
    ASSERT_EQ(runCommand("cd '" + work.string() + "' && zip -q -P " + kArchivePassword + " '" + archive.string() +
                         "'" + names),
              0);
    // The item is removed so the unlock has only the peer's archive to work from.
    fs::remove_all(item);
    EXPECT_EQ(Lock(item), engine::kUnlockComplete) << (host.messages.empty() ? "" : host.messages.back());
    // The unlock rebuilds every file and every folder exactly, the empty a/b/c/d/ included.
    EXPECT_EQ(Snap(item), before);
}

// Large entries are decrypted side by side, a chunk of each in one loop,
// more of them at once than one loop takes: entries of different sizes,
// stored and deflated, end at different times; a damaged one among them
// (early, late in its data, or the one that ends first) costs only itself
// and keeps the archive.
TEST_F(JobTest, LargeEntriesDecryptedSideBySideComeOutWholeOrCostOnlyThemselves)
{
    fs::create_directory(item);
    std::uint32_t seed = 28;
    // A linear congruential generator with a fixed seed, so the data is the same on every run.
    // noise takes each value's top 8 bits, which hardly compress; text is words and blanks, which
    // do.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const auto noise = [&](std::size_t size) {
        std::string data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(next() >> 24);
        return data;
    };
    const auto text = [&](std::size_t size) {
        std::string data;
        while (data.size() < size)
            data += "w" + std::to_string(next() % 40000) + (next() % 9 ? " " : "\n");
        data.resize(size);
        return data;
    };
    constexpr std::size_t kMiB = 1 << 20;
    // Five entries of 1.5 to 4 MiB and two small ones.
    const std::map<std::string, std::string> files = {
        {"a.bin", noise(kMiB + kMiB / 2)}, {"b.txt", text(4 * kMiB)},     {"c.bin", noise(3 * kMiB + 77)},
        {"d.txt", text(3 * kMiB + 5)},     {"e.bin", noise(2 * kMiB + 3)}, {"small1.txt", text(3000)},
        {"small2.bin", noise(70000)}};
    for (const auto& [name, data] : files)
        writeFile(item / name, data);
    // A peer's archive as well: its .bin entries stored, not deflated.
    const fs::path peer = dir.path() / "peer.zip";
    // zip -n .bin stores the .bin files unpacked, so the peer's archive mixes stored and deflated
    // entries.
    ASSERT_EQ(runCommand("cd '" + work.string() + "' && zip -q -r -n .bin -P " + kArchivePassword + " '" +
                         peer.string() + "' Photos"),
              0);
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string ours = readFile(archive);

    const std::string archives[] = {ours, readFile(peer)};
    for (const std::string& good : archives) {
        // good is a reference into archives, so its address tells which archive is being tested.
        const bool oursNow = &good == &archives[0];
        SCOPED_TRACE(oursNow ? "ours" : "peer");
        // Where each entry's data lies, and whether it was deflated.
        struct Where {
            std::size_t start;
            std::size_t size;
            bool deflated;
        };
        std::map<std::string, Where> where;
        writeFile(archive, good);
        {
            CZipArchive zip;
            zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
            for (int i = 0; i < zip.GetEntryCount(); ++i) {
                CZipFileHeader h;
                zip.GetEntryInfo(h, i);
                const auto local = static_cast<std::size_t>(h.m_uOffset);
                const auto le16 = [&](std::size_t at) {
                    return static_cast<std::size_t>(static_cast<unsigned char>(good[at]) |
                                                    static_cast<unsigned char>(good[at + 1]) << 8);
                };
                where[fs::path(h.GetFileName()).filename().string()] = {
                    local + 30 + le16(local + 26) + le16(local + 28), static_cast<std::size_t>(h.GetEffComprSize()),
                    h.m_uMethod == 8};
            }
            zip.CloseArchive();
        }
        // b.txt is deflated in both archives; c.bin is deflated only in ours.
        ASSERT_TRUE(where.at("b.txt").deflated);
        ASSERT_EQ(where.at("c.bin").deflated, oursNow);

        const struct {
            const char* damaged;  // nothing when empty
            double at;            // where in its data, as a part of it
        } cases[] = {{"", 0}, {"a.bin", 0.5}, {"b.txt", 0.1}, {"c.bin", 0.999}};
        for (const auto& test : cases) {
            SCOPED_TRACE(test.damaged);
            const std::string victim = test.damaged;
            std::string bytes = good;
            if (!victim.empty()) {
                const Where& w = where.at(victim);
                // Skips the first 12 bytes of the entry's data, the size of the encryption header
                // zip -P writes, then moves the given part of the way through the rest: 0.999
                // lands near c.bin's end.
                const std::size_t at = w.start + 12 + static_cast<std::size_t>(static_cast<double>(w.size - 12) * test.at);
                bytes[at] = static_cast<char>(bytes[at] ^ 0x08);
            }
            fs::remove_all(item);
            writeFile(archive, bytes);
            const std::string result = Lock(item);
            if (victim.empty()) {
                // Undamaged, the unlock completes and the archive is gone.
                EXPECT_EQ(result, engine::kUnlockComplete);
                EXPECT_FALSE(fs::exists(archive));
            } else {
                EXPECT_NE(result.find("Unlock incomplete"), std::string::npos) << result;
                EXPECT_NE(result.find(victim), std::string::npos) << result;
                // Damaged, the archive is kept exactly, and every other file comes out whole.
                EXPECT_EQ(readFile(archive), bytes);
            }
            for (const auto& [name, data] : files) {
                if (name == victim)
                    EXPECT_FALSE(fs::exists(item / name));
                else
                    EXPECT_TRUE(readFile(item / name) == data) << name;
            }
        }
    }
}

TEST_F(JobTest, ARequestThatNamesItsDirectionIsHonoured)
{
    MakeSampleTree(item);
    const Snapshot before = Snap(work);
    // -show on a plain item is answered as not locked and changes nothing.
    EXPECT_EQ(RunJob(item.string(), host, list, "-show"), engine::kNotLocked);
    EXPECT_EQ(Snap(work), before);
    EXPECT_EQ(RunJob(item.string(), host, list, "-hide"), engine::kLockComplete);
    const std::string bytes = readFile(archive);
    // -hide when the archive already exists answers AlreadyLocked and leaves the archive's bytes
    // alone.
    EXPECT_EQ(RunJob(item.string(), host, list, "-hide"), engine::kAlreadyLocked);
    EXPECT_EQ(readFile(archive), bytes);
    EXPECT_EQ(RunJob(archive.string(), host, list, "-show"), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), before);

    // An identical request queued behind the first is the same request.
    engine::CWorkQueue queue;
    // With one worker, the two identical -hide requests run one after the other. The second must
    // report the same outcome as the first.
    ASSERT_TRUE(queue.Create(1));
    for (int row = 0; row < 2; ++row)
        queue.InsertWorkItem(std::make_unique<engine::SpecificWorkItem>(list, row, Request(item.string(), "-hide"), host));
    // Spins until both rows have ended.
    while (!list.Ended(0) || !list.Ended(1))
        std::this_thread::yield();
    queue.Destroy();
    EXPECT_EQ(list.Text(0), engine::kLockComplete);
    EXPECT_EQ(list.Text(1), engine::kLockComplete);
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
}

TEST_F(JobTest, AStaleMarkerNeverAnswersForARequest)
{
    fs::create_directories(item / "sub");
    writeFile(item / "a.txt", "alpha");
    const Snapshot plain = Snap(work);
    // paths gives the names of the item's removal marker and unlock marker.
    const engine::JobPaths paths = engine::JobPaths::From(item.string());
    struct Case { std::string marker; engine::MarkerRecord::Kind kind; const char* direction; const char* result; };
    const Case cases[] = {
        {paths.RemovalMarker(), engine::MarkerRecord::Kind::Removal, "", engine::kUnlockComplete},
        {paths.RemovalMarker(), engine::MarkerRecord::Kind::Removal, "-show", engine::kUnlockComplete},
        {paths.RemovalMarker(), engine::MarkerRecord::Kind::Removal, "-hide", engine::kAlreadyLocked},
        {paths.UnlockMarker(), engine::MarkerRecord::Kind::Unlock, "", engine::kUnlockComplete},
        {paths.UnlockMarker(), engine::MarkerRecord::Kind::Unlock, "-show", engine::kUnlockComplete},
        {paths.UnlockMarker(), engine::MarkerRecord::Kind::Unlock, "-hide", engine::kAlreadyLocked},
    };
    for (const auto& c : cases) {
        // Cases that unlock leave no archive behind, so the next case locks first.
        if (!fs::exists(archive)) {
            ASSERT_EQ(Lock(item), engine::kLockComplete);
        }
        // Left by a run on an archive and an item that are gone since.
        engine::MarkerRecord record;
        record.kind = c.kind;
        record.archive = {1, 1};
        record.item = {1, 2};
        // A marker of the right kind, recorded for files other than these. The request must run as
        // if the marker were not there, and must remove it.
        ASSERT_TRUE(engine::HelperFiles::WriteMarker(c.marker, record));
        // Default and -show unlock, while -hide answers AlreadyLocked.
        EXPECT_EQ(RunJob(item.string(), host, list, c.direction), c.result) << c.marker << " " << c.direction;
        EXPECT_FALSE(fs::exists(c.marker));
    }
    EXPECT_EQ(RunJob(item.string(), host, list, "-show"), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), plain);

    // A lock that keeps part of the plain item leaves no marker behind.
    CutAt edit("lock:archive-in-place", [&] { writeFile(item / "a.txt", "edited after it was stored"); }, false);
    // The edit made once the archive is in place makes the lock incomplete, leaving both forms.
    EXPECT_NE(Lock(item).find("Lock incomplete"), std::string::npos);
    edit.Off();
    EXPECT_EQ(Names(work), (std::vector<std::string>{"Photos", "Photos.____dwl"}));
    // With the item moved away, -show unlocks cleanly: no marker from the incomplete lock is left
    // to stand in the way.
    fs::rename(item, dir.path() / "moved away");
    EXPECT_EQ(RunJob(item.string(), host, list, "-show"), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), plain);
}

TEST_F(JobTest, AnUnlockNeverRemakesItsWorkFolderNorDropsAnArchiveThatDidNotAllComeBack)
{
    fs::create_directories(item);
    for (int i = 0; i < 3; ++i)
        writeFile(item / ("f" + std::to_string(i)), std::string(300000, static_cast<char>('a' + i)));
    const Snapshot before = Snap(work);
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const std::string bytes = readFile(archive);

    // The work folder vanishes while entries are still coming out.
    const fs::path temp = engine::JobPaths::From(item.string()).UnlockTemp();
    // Moved away at once: a removal racing the files still being made
    // there could fail half-way.
    list.onProgress = [&](int) {
        std::error_code ignored;
        fs::rename(temp, dir.path() / "moved-away", ignored);
    };
    // The unlock reports that its work folder vanished. The archive stays alone and intact.
    std::string result = Lock(item);
    list.onProgress = nullptr;
    EXPECT_NE(result.find("vanished"), std::string::npos) << result;
    EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
    EXPECT_EQ(readFile(archive), bytes);

    // What stands at the item's place differs from what came out, once it
    // is there: the files the unlock wrote are trusted only as they were.
    struct Change { const char* name; std::function<void()> make; };
    // Each change is made once the item is in place, and the job then goes on: a missing file, a
    // same-size edit with its time put back, and a file replaced by another of the same size.
    const Change changes[] = {
        {"a file missing", [&] { fs::remove(item / "f1"); }},
        {"a file edited in place, its time put back",
         [&] {
             struct stat st {};
             ::stat((item / "f1").c_str(), &st);
             writeFile(item / "f1", std::string(300000, 'z'));
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, (item / "f1").c_str(), times, 0);
         }},
        {"a file replaced by another of its size",
         [&] {
             writeFile(item / "other", std::string(300000, 'y'));
             fs::rename(item / "other", item / "f2");
         }},
    };
    for (const auto& change : changes) {
        CutAt take("unlock:item-in-place", change.make, false);
        result = Lock(item);
        take.Off();
        // Every change is caught and the archive is kept.
        EXPECT_NE(result.find("archive was kept"), std::string::npos) << change.name << ": " << result;
        EXPECT_EQ(readFile(archive), bytes) << change.name;
        fs::remove_all(item);
    }
    // After the cases, the unlock completes and the tree is as it was at the start.
    EXPECT_EQ(Lock(item), engine::kUnlockComplete);
    EXPECT_EQ(Snap(work), before);
}

TEST_F(JobTest, LimitsAreFoundBeforeAnythingIsWritten)
{
    // 250 bytes plus the 8-byte suffix is 258, past the 255-byte name limit. The job refuses
    // before any progress is reported.
    const fs::path longName = work / std::string(250, 'n');
    writeFile(longName, "kept");
    std::string result = Lock(longName);
    EXPECT_NE(result.find("too long"), std::string::npos) << result;
    EXPECT_EQ(list.progressCalls, 0);
    EXPECT_EQ(Names(work), std::vector<std::string>{longName.filename().string()});
    fs::remove(longName);

    // An unlock whose content clearly cannot fit beside it.
    fs::create_directory(item);
    // 4 MiB of zeros packs small, so the archive can be copied onto the 1 MiB file system while
    // its content cannot fit there.
    writeFile(item / "zeros", std::string(4 << 20, '\0'));
    ASSERT_EQ(Lock(item), engine::kLockComplete);
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    if (!IsRoot() || runCommand("mount -t tmpfs -o size=1m tmpfs '" + small.string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "a small file system needs root";
    struct Unmount {
        std::string point;
        // Unmounts when the test leaves, on failure as well.
        ~Unmount() { runCommand("umount '" + point + "'"); }
    } unmount{small.string()};
    fs::copy_file(archive, small / "Photos.____dwl");
    // Progress calls are counted first, to show that the refusal comes before any new ones.
    const int calls = list.progressCalls;
    result = RunJob((small / "Photos").string(), host, list);
    const std::vector<std::string> names = Names(small);
    EXPECT_NE(result.find("No Enough space"), std::string::npos) << result;
    EXPECT_EQ(list.progressCalls, calls);
    EXPECT_EQ(names, std::vector<std::string>{"Photos.____dwl"});
}

TEST_F(JobTest, ArchiveIsNoMoreReadableThanWhatItHolds)
{
    // A fixed umask of 022, so new files' bits do not depend on the runner; the old umask is put
    // back at the end.
    const ::mode_t umask = ::umask(022);
    // Each expected archive mode is the bitwise AND of the three modes, for example 0750 & 0640 &
    // 0644 = 0640.
    struct Case {
        const char* name;
        ::mode_t folder, file, other;  // the item's folder and its two files
        ::mode_t archive;
    } cases[] = {
        {"private folder", 0700, 0600, 0644, 0600},
        {"private file in a public folder", 0755, 0600, 0644, 0600},
        {"group-readable tree", 0750, 0640, 0644, 0640},
        {"public tree", 0755, 0644, 0644, 0644},
    };
    for (const Case& c : cases) {
        fs::create_directories(item);
        writeFile(item / "a.txt", "a");
        writeFile(item / "b.txt", "b");
        ::chmod((item / "a.txt").c_str(), c.file);
        ::chmod((item / "b.txt").c_str(), c.other);
        ::chmod(item.c_str(), c.folder);
        ASSERT_EQ(Lock(item), engine::kLockComplete) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(archive.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.archive) << c.name;
        // Each member gets its own bits back.
        ASSERT_EQ(Lock(item), engine::kUnlockComplete) << c.name;
        ASSERT_EQ(::stat((item / "a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file) << c.name;
        ASSERT_EQ(::stat(item.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.folder) << c.name;
        ::chmod(item.c_str(), 0700);
        // The folder was just given 0700 again, so remove_all can clear it.
        fs::remove_all(item);
    }
    ::umask(umask);
}

TEST_F(JobTest, AStopAskedForEndsTheJobAtItsNextSafePointOrFinishesItPastItsPointOfNoReturn)
{
    MakeSampleTree(item);
    // 6 MiB in one entry, read in many chunks.
    writeFile(item / "large.bin", std::string(6 << 20, 'x'));  // many chunks of one entry
    const Snapshot plainState = Snap(work);
    // The stop comes once `after` entries are done (0: before the job),
    // inside the large entry, or at a fault point past the point of no return.
    const struct {
        const char* name;
        bool lock;
        int after;
        bool inLargeEntry;
        const char* point;
    } cases[] = {
        {"lock, before it starts", true, 0, false, nullptr},
        {"lock, after the first entry", true, 1, false, nullptr},
        {"lock, between later entries", true, 5, false, nullptr},
        {"lock, while it writes", true, -1, true, nullptr},
        {"lock, archive in place", true, -1, false, "lock:archive-in-place"},
        {"unlock, before it starts", false, 0, false, nullptr},
        {"unlock, after the first entry", false, 1, false, nullptr},
        {"unlock, item in place", false, -1, false, "unlock:item-in-place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh token per case; a token once cancelled stays cancelled, as the Cancelled check
        // after the job shows.
        host.cancel = std::make_unique<engine::CancelToken>();
        if (!c.lock) {
            ASSERT_EQ(Lock(item), engine::kLockComplete);
        }
        const Snapshot before = Snap(work);
        host.messages.clear();
        std::atomic<int> entries{0};
        list.onEntry = [&](const std::string&) {
            // Counts finished entries and asks for the stop when the count reaches `after`.
            if (++entries == c.after)
                host.cancel->Cancel();
        };
        list.onProgress = [&](int percent) {
            // Writing is the first half of a lock's progress, reading back
            // the second. Reports come at most every so often, so the first
            // one while writing is the one sure to come; mostly it falls in
            // the large entry, whose chunks each look at the stop.
            if (c.inLargeEntry && percent < 50)
                host.cancel->Cancel();
        };
        // When `after` is 0, the stop is asked for before the job starts.
        if (c.after == 0)
            host.cancel->Cancel();
        std::optional<CutAt> stopAt;
        if (c.point)
            stopAt.emplace(c.point, [&] { host.cancel->Cancel(); }, false);
        const std::string text = RunJob((c.lock ? item : archive).string(), host, list, c.lock ? "-hide" : "-show");
        stopAt.reset();
        list.onEntry = nullptr;
        list.onProgress = nullptr;
        EXPECT_TRUE(host.cancel->Cancelled());
        host.cancel = std::make_unique<engine::CancelToken>();
        if (!c.point) {
            // Nothing of the job is left, and the item is exactly as it was.
            EXPECT_EQ(text, engine::kInterrupted);
            EXPECT_TRUE(host.messages.empty()) << host.messages.front();
            // A stopped job returns kInterrupted, reports nothing, and leaves the tree as it was
            // before the job.
            EXPECT_EQ(Snap(work), before);
            if (!c.lock) {
                ASSERT_EQ(RunJob(archive.string(), host, list), engine::kUnlockComplete);
            }
        } else {
            // Past its point of no return, the job completes despite the stop.
            EXPECT_EQ(text, c.lock ? engine::kLockComplete : engine::kUnlockComplete);
            if (c.lock) {
                EXPECT_EQ(Names(work), std::vector<std::string>{"Photos.____dwl"});
                ASSERT_EQ(RunJob(archive.string(), host, list), engine::kUnlockComplete);
            }
        }
        // Every case ends back at the plain tree.
        EXPECT_EQ(Snap(work), plainState);
    }
}

TEST_F(JobTest, WithFewerThreadsThanAskedOrNoneJobsStillGiveBackTheSameTree)
{
    // Big enough (over 4 MiB deflated) for blocks deflated apart and chunks
    // read ahead, with small files prepared ahead around it.
    MakeSampleTree(item);
    std::string big(6u << 20, '\0');
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < big.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        // 5 MiB of pseudo-random bytes, then 1 MiB of an 18-byte phrase repeated.
        big[i] = i < (5u << 20) ? static_cast<char>(seed >> 24) : "lorem ipsum dolor "[i % 18];
    }
    writeFile(item / "big.bin", big);
    for (int i = 0; i < 40; ++i)
        writeFile(item / ("small" + std::to_string(i)), std::string(100 + 300 * i, static_cast<char>('a' + i % 26)));
    const Snapshot before = Snap(work);

    struct Case {
        const char* what;
        bool refused;  // no thread can be started at all
        bool strong;
    };
    for (const Case c : {Case{"no thread to be had", true, false}, Case{"no thread to be had, strong", true, true},
                         Case{"every core held by other work", false, false}}) {
        SCOPED_TRACE(c.what);
        host.strong = c.strong;
        host.key = c.strong ? "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN" : "";
        // RefuseThreads makes every thread start fail. In the third case, another group holds the
        // whole budget instead, blocked until it is released.
        platform::WorkerGroup::RefuseThreads(c.refused);
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        platform::WorkerGroup other;
        if (!c.refused) {
            ASSERT_EQ(other.Start(platform::WorkerGroup::Budget(),
                                  [&](unsigned) {
                                      std::unique_lock lock(mutex);
                                      released.wait(lock, [&] { return release; });
                                  }),
                      platform::WorkerGroup::Budget());
        }
        const std::string locked = Lock(item);
        const bool accepted = c.strong || UnzipAccepts(archive);  // unzip reads no AES
        const std::string unlocked = Lock(archive);
        {
            std::lock_guard lock(mutex);
            // The other group's threads are released only after both jobs, so the jobs ran with no
            // spare cores.
            release = true;
        }
        released.notify_all();
        other.Join();
        platform::WorkerGroup::RefuseThreads(false);
        EXPECT_EQ(locked, engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
        EXPECT_TRUE(accepted);
        EXPECT_EQ(unlocked, engine::kUnlockComplete);
        EXPECT_EQ(Snap(work), before);
    }
    // No worker slot is still held once every group has ended.
    EXPECT_EQ(platform::WorkerGroup::Held(), 0u);
}
