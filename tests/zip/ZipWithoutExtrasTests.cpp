// The archive library as the lock's path links it, without tervax_zip_extras:
// what needs the extras is refused, and nothing else changes.
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "zip/ZipBytes.h"
#include "zip/ZipExtras.h"
#include "zip/ZipTestUtil.h"

using namespace ziptest;
using tervax::test::TempDir;

TEST(ZipWithoutExtras, VolumesAndReplacingAreRefusedAndTheRestWorks)
{
    // Every expectation below assumes no extras object is installed, so the test stops here
    // otherwise.
    ASSERT_EQ(CZipExtras::Installed(), nullptr);
    TempDir dir;
    const fs::path src = dir.path() / "a.txt";
    WriteAll(src, "some text to keep");

    CZipArchive spanned;
    // Creating a spanned set needs the extras: the open throws generic, the object stays closed,
    // and neither the archive nor a first volume file is created.
    EXPECT_EQ(CauseOf([&] { spanned.OpenArchive((dir.path() / "v.zip").string(), CZipArchive::zipCreateSpan, 65536); }),
              CZipException::generic);
    EXPECT_TRUE(spanned.IsClosed());
    EXPECT_FALSE(fs::exists(dir.path() / "v.zip"));
    EXPECT_FALSE(fs::exists(dir.path() / "v.000"));

    const fs::path archive = dir.path() / "a.zip";
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.OpenArchive(archive.string(), CZipArchive::zipCreate));
        ASSERT_TRUE(zip.AddFile(src.string(), 6, false));
        ASSERT_TRUE(zip.AddFile(src.string(), 6, true));
        // A replace index of 0 (an existing entry) or -2 is refused, and the count staying at 2
        // shows that a refused add leaves the archive unchanged.
        for (const int replace : {0, -2}) {
            CZipAddRequest request(src.string(), false);
            request.m_iReplaceIndex = replace;
            EXPECT_FALSE(zip.AddFile(request)) << replace;
        }
        EXPECT_EQ(zip.GetEntryCount(), 2);
        zip.CloseArchive();
    }
    CZipArchive read;
    ASSERT_TRUE(read.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly));
    EXPECT_EQ(read.GetEntryCount(), 2);
    EXPECT_TRUE(read.TestEntry(0));
    EXPECT_TRUE(read.TestEntry(1));
    read.CloseArchive();
    // The external check runs only where unzip exists; -tq tests every entry quietly and exits 0
    // when all pass.
    if (HaveTool("unzip")) {
        EXPECT_EQ(Shell("unzip -tq " + Quote(archive.string())), 0);
    }
}

TEST(ZipWithoutExtras, AVolumeSetReadsAsDamagedAndNoFileBesideItIsOpened)
{
    TempDir dir;
    const fs::path src = dir.path() / "a.txt";
    WriteAll(src, "data");
    const fs::path archive = dir.path() / "set.zip";
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.OpenArchive(archive.string(), CZipArchive::zipCreate));
        ASSERT_TRUE(zip.AddFile(src.string(), 6, false));
        zip.CloseArchive();
    }
    // The end record says the directory is on the second disk of a set.
    std::string bytes = ReadAll(archive);
    // With no archive comment, the end record is the last 22 bytes; its signature is checked
    // before anything is patched.
    const std::size_t end = bytes.size() - 22;
    ASSERT_EQ(ZipBytes::Get32(bytes.data() + end), 0x06054b50u);
    // Offsets 4 and 6 hold this disk's number and the disk where the central directory starts;
    // setting both to 1 makes the directory claim a second disk.
    ZipBytes::Put16(bytes.data() + end + 4, 1);
    ZipBytes::Put16(bytes.data() + end + 6, 1);
    WriteAll(archive, bytes);
    // A decoy volume sits beside the archive; the open must fail as badZipFile and leave the
    // object closed rather than read it.
    WriteAll(dir.path() / "set.000", "not to be read");

    CZipArchive zip;
    EXPECT_EQ(CauseOf([&] { zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly); }),
              CZipException::badZipFile);
    EXPECT_TRUE(zip.IsClosed());
}
