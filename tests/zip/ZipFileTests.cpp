#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZipTestUtil.h"
#include "zip/ZipFile.h"

namespace fs = std::filesystem;

namespace {

struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& bytes)
    {
        char name[] = "/tmp/tervax-zipfile-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        path = name;
        ziptest::WriteAll(path, bytes);
    }
    ~TempFile() { fs::remove(path); }
};

}  // namespace

// A buffered reader must hand out exactly the bytes a plain one does, at
// every position, for reads inside, across and past the buffer, and larger
// than it.
TEST(ZipFile, BufferedReadsMatchTheFileWhereverTheyStart)
{
    const std::string bytes = ziptest::RandomBytes(100000, 7);
    TempFile file(bytes);
    struct Step { std::int64_t seek; int origin; std::uint32_t count; };
    const Step steps[] = {
        {0, CZipAbstractFile::begin, 30},         // fills the buffer
        {0, CZipAbstractFile::current, 100},      // served from it
        {16000, CZipAbstractFile::begin, 1000},   // across its end
        {-500, CZipAbstractFile::current, 600},   // back into what was read
        {10, CZipAbstractFile::begin, 70000},     // larger than the buffer
        {-20, CZipAbstractFile::end, 100},        // cut short at the end
        {0, CZipAbstractFile::end, 10},           // nothing left
        {99990, CZipAbstractFile::begin, 10},
    };
    CZipFile buffered(file.path.string(), CZipAbstractFile::modeRead);
    buffered.SetReadBuffer(4096);
    std::string got(70000, '\0');
    for (const auto& step : steps) {
        const std::uint64_t at = buffered.Seek(step.seek, step.origin);
        const std::uint32_t n = buffered.Read(got.data(), step.count);
        const std::uint64_t want = std::min<std::uint64_t>(step.count, bytes.size() - at);
        ASSERT_EQ(n, want) << "at " << at;
        EXPECT_EQ(got.substr(0, n), bytes.substr(at, n)) << "at " << at;
        EXPECT_EQ(buffered.GetPosition(), at + n);
    }
    EXPECT_EQ(buffered.GetLength(), bytes.size());
}

// The position a writer keeps for itself follows writes, seeks and
// truncation the way the file does.
TEST(ZipFile, AWritersOwnPositionAndLengthFollowTheFile)
{
    TempFile file("");
    CZipFile out(file.path.string(), CZipAbstractFile::modeReadWrite | CZipAbstractFile::modeCreate);
    out.Write("0123456789", 10);
    EXPECT_EQ(out.GetPosition(), 10u);
    EXPECT_EQ(out.GetLength(), 10u);
    out.Seek(4, CZipAbstractFile::begin);
    out.Write("ab", 2);
    EXPECT_EQ(out.GetPosition(), 6u);
    EXPECT_EQ(out.GetLength(), 10u);
    out.SetLength(8);
    EXPECT_EQ(out.SeekToEnd(), 8u);
    out.Write("xyz", 3);
    EXPECT_EQ(out.GetLength(), 11u);
    char back[11];
    out.SeekToBegin();
    ASSERT_EQ(out.Read(back, sizeof back), 11u);
    EXPECT_EQ(std::string(back, 11), "0123ab67xyz");
    out.Close();
    EXPECT_EQ(ziptest::ReadAll(file.path), "0123ab67xyz");
}
