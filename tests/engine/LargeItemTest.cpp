// Items past the classic ZIP limits: a file of 4.5 GiB and a folder of
// 70,000 files lock and unlock exactly. The large file is sparse, so the
// test costs compression time, not disk space.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "engine/EngineTestSupport.h"
#include "engine/JobTexts.h"
#include "engine/SpecificWorkItem.h"
#include "support/TestEnv.h"

using namespace enginetest;
using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// (9 << 30) / 2 is 4,831,838,208 bytes, above 2^32 = 4,294,967,296, so neither this size nor the
// offset of any entry placed after it fits in 32 bits.
constexpr std::uint64_t kHugeSize = (9ull << 30) / 2;  // 4.5 GiB

// Each test gets its own isolated home and temporary folder. The item "Videos" lies in "work", and
// the lock is expected to leave "Videos.____dwl" beside it.
class LargeItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = dir.path() / "work";
        fs::create_directories(work);
        item = work / "Videos";
        archive = work / "Videos.____dwl";
    }
    // Runs one job on the path with this fixture's host and list, and returns the job's final
    // text.
    std::string Run(const fs::path& path) { return RunJob(path.string(), host, list); }

    tervax::test::IsolatedHome home;
    TempDir dir;
    fs::path work, item, archive;
    TestHost host;
    RecordingList list;
};

// Size, mode and CRC-32 of a file read in large blocks.
std::string Describe(const fs::path& path)
{
    // A file that cannot be opened describes as "missing", so a vanished file never equals a real
    // description.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "missing";
    struct stat st {};
    ::fstat(fd, &st);
    // Reads in 4 MiB (1 << 22) blocks. The holes of a sparse file read back as zeros, so the CRC
    // covers all 4.5 GiB.
    std::vector<char> buffer(1 << 22);
    uLong crc = crc32(0, Z_NULL, 0);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // The end of the file or a read error ends the loop. An error leaves a CRC of only part of
        // the file.
        if (n <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    }
    ::close(fd);
    // Only the permission bits are kept. The modification time is halved, so times compare in
    // two-second steps: 10 and 11 both give 5, while 12 gives 6.
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_mtime / 2) +
           " " + std::to_string(crc);
}

}  // namespace

TEST_F(LargeItemTest, FourAndAHalfGibibyteFileLocksAndUnlocksExactly)
{
    fs::create_directories(item / "sub");
    writeFile(item / "sub" / "notes.txt", "notes beside the video\n");
    writeFile(item / "sub" / "empty", "");
    const fs::path huge = item / "movie.bin";
    {
        // Sparse, with real bytes at the start, just past 4 GiB and at the end.
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        // ftruncate sets the full size without writing any data blocks. The three writes then put
        // real bytes at 0, at 4 GiB + 12345 and in the last four bytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kHugeSize)), 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "past four gibibytes", 19, static_cast<off_t>((4ull << 30) + 12345)), 19);
        ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(kHugeSize - 4)), 4);
        ::close(fd);
    }
    writeFile(item / "zz-after.txt", "an entry whose header lies past 4 GiB of data\n");
    // Descriptions are taken before locking, so that after unlocking the item can be checked byte
    // for byte.
    const std::string hugeBefore = Describe(huge);
    const Snapshot subBefore = Snap(item / "sub");
    const std::string afterBefore = tervax::test::readFile(item / "zz-after.txt");

    // On failure, the last message the host received, if any, explains why.
    ASSERT_EQ(Run(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    // After the lock only the archive remains; the item's folder is gone.
    EXPECT_EQ(Names(work), std::vector<std::string>{"Videos.____dwl"});
    const std::string a = "'" + archive.string() + "'";
    const std::string pw = std::string("'") + kArchivePassword + "'";
    std::string out;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ(runCommand("7zz t -p" + pw + " " + a, &out), 0) << out;
    // Python decrypts in Python: it reads the large-archive records, the
    // sizes and the small entries; the other peers read every byte.
    EXPECT_EQ(runCommand("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode())\n"
                         "big=[i for i in z.infolist() if i.file_size>=2**32]\n"
                         "assert [i.file_size for i in big]==[int(sys.argv[3])], big\n"
                         "for i in z.infolist():\n"
                         "  if i.file_size<2**32: z.read(i)\n\" " +
                             a + " " + pw + " " + std::to_string(kHugeSize),
                         &out),
              0)
        << out;

    ASSERT_EQ(Run(archive), engine::kUnlockComplete) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_EQ(Names(work), std::vector<std::string>{"Videos"});
    // Size, permissions, time in two-second steps and CRC must all match the original.
    EXPECT_EQ(Describe(huge), hugeBefore);
    EXPECT_EQ(Snap(item / "sub"), subBefore);
    EXPECT_EQ(tervax::test::readFile(item / "zz-after.txt"), afterBefore);
}

TEST_F(LargeItemTest, SeventyThousandFilesLockAndUnlockExactly)
{
    // 70 folders of 1,000 files make 70,000 entries, more than a 16-bit count can hold. Each file
    // holds its own number, so album3/p7 holds "3007".
    for (int d = 0; d < 70; ++d) {
        const fs::path sub = item / ("album" + std::to_string(d));
        fs::create_directories(sub);
        for (int f = 0; f < 1000; ++f)
            writeFile(sub / ("p" + std::to_string(f)), std::to_string(d * 1000 + f));
    }
    const Snapshot before = Snap(work);
    ASSERT_EQ(Run(item), engine::kLockComplete) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_EQ(Names(work), std::vector<std::string>{"Videos.____dwl"});
    EXPECT_TRUE(UnzipAccepts(archive));
    ASSERT_EQ(Run(archive), engine::kUnlockComplete) << (host.messages.empty() ? "" : host.messages.back());
    // A snapshot of the whole work folder shows that nothing is missing, added or altered.
    EXPECT_EQ(Snap(work), before);
}
