// Error texts, limits, refused inputs and unsafe names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// Writes a one-entry archive whose stored name is `name`.
std::string ArchiveNamed(const std::string& name, bool link = false, const std::string& data = "payload")
{
    // With link set, data becomes the link's target: NoWritingThroughALink passes a path here and
    // expects a symlink to come out.
    return OneEntryArchive(name, data, link, 0);
}

}  // namespace

TEST(ZipErrors, CodesAndTexts)
{
    // Each code must map to exactly this text. The last row sits below the 100s and still gets the
    // system's wording for it.
    const std::pair<int, const char*> texts[] = {
        {101, "Damaged or not a zip file"},
        {102, "Crc mismatched"},
        {106, "Action aborted safely"},
        {108, "Limit of the maximum volumes reached (999)"},
        {110, "Incorrect password set for the file being decrypted"},
        {116, "The central directory was not found in the archive (or you were trying to open not the last disk of a "
              "multi-disk archive)"},
        {504, "Zlib library error (data error)"},
        {505, "Not enough memory"},
        {28, "No space left on device"},
    };
    // The code is streamed into the failure message, so a bad row names itself.
    for (const auto& [code, text] : texts)
        EXPECT_EQ(CZipException(code).GetErrorDescription(), text) << code;
    // Known zlib results get their own codes; 42 is no zlib result and falls back to 100.
    EXPECT_EQ(CZipException::ZlibToCode(Z_DATA_ERROR), 504);
    EXPECT_EQ(CZipException::ZlibToCode(Z_VERSION_ERROR), 507);
    EXPECT_EQ(CZipException::ZlibToCode(42), 100);
    // The text depends on errno at the time it is built. With errno 0, code 100 gives the bare
    // text; with ENOENT, code 113 gets the system message appended in parentheses.
    errno = 0;
    EXPECT_EQ(CZipException(100).GetErrorDescription(), "Unknown error");
    errno = ENOENT;
    EXPECT_EQ(CZipException(113).GetErrorDescription(), "Error while removing a file (No such file or directory)");
    // Clear errno again so no later check inherits ENOENT.
    errno = 0;
    // A one-byte buffer only has room for the terminator: the call still succeeds and writes just
    // the '\0'. A null buffer is refused.
    char one[1] = {'x'};
    EXPECT_TRUE(CZipException(101).GetErrorMessage(one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_FALSE(CZipException(101).GetErrorMessage(nullptr, 5));
    // Each errno value maps to the matching file-exception cause.
    EXPECT_EQ(CZipFileException::ErrnoToCause(ENOSPC), CZipFileException::diskFull);
    EXPECT_EQ(CZipFileException::ErrnoToCause(EACCES), CZipFileException::accessDenied);
    EXPECT_EQ(CZipFileException::ErrnoToCause(ENOENT), CZipFileException::fileNotFound);
}

// Every name here would land outside dest, or names no file at all in the case of ".". Each must
// fail with cause 117 before anything is created.
TEST(ZipErrors, UnsafeNamesAreRefusedAndNothingIsWritten)
{
    TempDir dir;
    const fs::path dest = dir.path() / "dest";
    fs::create_directories(dest);
    // The list covers a leading "..", an absolute path, a drive prefix, ".." that climbs past the
    // root after a real folder, and a backslash form.
    for (const char* name : {"../evil", "/abs/evil", "C:evil", "a/../../evil", "a/b/../../../evil", "..\\evil", "."}) {
        SCOPED_TRACE(name);
        std::string bytes = ArchiveNamed(name);
        CZipMemFile mem(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CZipArchive zip;
        zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
        EXPECT_EQ(CauseOf([&] { zip.ExtractEntry(0, dest.string(), true); }), 117);
    }
    // Refusal must come before any write: dest stays empty and nothing appears one level up, where
    // "../evil" would point.
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_FALSE(fs::exists(dir.path() / "evil"));
}

// Extraction must never write through a symlink that is already in dest. A link entry is allowed
// to be created, though.
TEST(ZipErrors, NoWritingThroughALink)
{
    TempDir dir;
    const fs::path dest = dir.path() / "dest";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    // A link entry pointing outside, then a file below it, then a file named
    // like an existing link.
    std::string linkArchive = ArchiveNamed("l", true, outside.string());
    CZipMemFile lm(linkArchive.data(), static_cast<std::uint32_t>(linkArchive.size()));
    CZipArchive zl;
    zl.OpenArchive(lm, CZipArchive::zipOpenReadOnly);
    // The link entry itself is fine: it becomes dest/l, pointing at outside.
    ASSERT_TRUE(zl.ExtractEntry(0, dest.string(), true));
    EXPECT_TRUE(fs::is_symlink(dest / "l"));

    std::string below = ArchiveNamed("l/file");
    CZipMemFile bm(below.data(), static_cast<std::uint32_t>(below.size()));
    CZipArchive zb;
    zb.OpenArchive(bm, CZipArchive::zipOpenReadOnly);
    // "l/file" would go through dest/l into outside, so it throws. The last check in this test
    // confirms outside/file never appeared.
    EXPECT_THROW(zb.ExtractEntry(0, dest.string(), true), CZipFileException);

    // dest/same is a symlink to outside/target. Extracting an entry of that name must throw rather
    // than overwrite the target's "keep".
    WriteAll(outside / "target", "keep");
    fs::create_symlink(outside / "target", dest / "same");
    std::string over = ArchiveNamed("same");
    CZipMemFile om(over.data(), static_cast<std::uint32_t>(over.size()));
    CZipArchive zo;
    zo.OpenArchive(om, CZipArchive::zipOpenReadOnly);
    EXPECT_THROW(zo.ExtractEntry(0, dest.string(), true), CZipFileException);
    // A hard link can't be told apart by path, so extraction succeeds. dest/hard must then hold
    // "payload" while outside/target still reads "keep", which shows the old link was replaced
    // rather than written into.
    fs::create_hard_link(outside / "target", dest / "hard");
    std::string hard = ArchiveNamed("hard");
    CZipMemFile hm(hard.data(), static_cast<std::uint32_t>(hard.size()));
    CZipArchive zh;
    zh.OpenArchive(hm, CZipArchive::zipOpenReadOnly);
    EXPECT_TRUE(zh.ExtractEntry(0, dest.string(), true));
    EXPECT_EQ(ReadAll(dest / "hard"), "payload");
    EXPECT_EQ(ReadAll(outside / "target"), "keep");
    EXPECT_FALSE(fs::exists(outside / "file"));
}

TEST(ZipErrors, SpecialFilesMissingFilesAndChangedSizesThrow)
{
    TempDir dir;
    // A FIFO is neither a regular file nor a folder; adding it must give cause 120 instead of
    // blocking on a read.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    CZipMemFile mem;
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    // A missing source must surface as fileNotFound on a CZipFileException, not as a plain
    // CZipException.
    EXPECT_EQ(CauseOf([&] { zip.AddFile((dir / "fifo").string(), 6, false); }), 120);
    try {
        zip.AddFile((dir / "missing").string(), 6, false);
        ADD_FAILURE();
    } catch (const CZipFileException& e) {
        EXPECT_EQ(e.GetCause(), CZipFileException::fileNotFound);
    }

    // A source whose stated length is not what it delivers.
    struct Liar : CZipMemFile {
        // Claims 10 bytes while only 9 are written below, so the read comes up one byte short.
        std::uint64_t GetLength() const override { return 10; }
    } liar;
    liar.Write("only five", 9);
    CZipAddRequest req;
    req.m_szFileNameInZip = "liar";
    req.m_pFile = &liar;
    // The short source gives cause 121, and the half-written entry must be rolled back so the
    // count stays 0.
    EXPECT_EQ(CauseOf([&] { zip.AddFile(req); }), 121);
    EXPECT_EQ(zip.GetEntryCount(), 0) << "nothing left of the failed entry";
    zip.CloseArchive();
}

TEST(ZipErrors, DiskFullIsAFileExceptionWithItsCause)
{
    // /dev/full accepts opens but fails every write with ENOSPC. Without it there is nothing to
    // test.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    WriteAll(dir / "f", RandomBytes(200000, 1));
    CZipArchive zip;
    // With 1 KB buffers, the 200000 random (hardly compressible) bytes must reach the device
    // during AddFile or CloseArchive. That guarantees a write fails.
    zip.SetBufferSizes(1024, 1024, 1024);
    zip.OpenArchive("/dev/full", CZipArchive::zipCreate);
    // The failure may come from AddFile or from the final flush in CloseArchive, so both sit in
    // the try.
    try {
        zip.AddFile((dir / "f").string(), 1, false);
        zip.CloseArchive();
        ADD_FAILURE() << "no error";
    } catch (const CZipFileException& e) {
        EXPECT_EQ(e.GetCause(), CZipFileException::diskFull);
    }
}

TEST(ZipErrors, RemovableSpanningIsRefused)
{
    TempDir dir;
    CZipArchive zip;
    // A span size of 0 is refused with cause 103, and the failed open leaves the archive closed.
    EXPECT_EQ(CauseOf([&] { zip.OpenArchive((dir / "s.zip").string(), CZipArchive::zipCreateSpan, 0); }), 103);
    EXPECT_TRUE(zip.IsClosed());
}
