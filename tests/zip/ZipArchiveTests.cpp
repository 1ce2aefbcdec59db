// Adding, smart flags, passwords, callbacks, replacing and copying.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "zip/ZipParallelEntries.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// Counts progress calls and answers false on call number stopAfter; the count starts at 1, so the
// default -1 is never reached and such a callback never stops anything.
struct Counting : CZipActionCallback {
    int calls = 0;
    int stopAfter = -1;  // answer false on this call
    bool Callback(int) override { return ++calls != stopAfter; }
};

// Returns the entry's header by value, recording a test failure rather than aborting when the
// index is refused.
CZipFileHeader Info(CZipArchive& zip, int i)
{
    CZipFileHeader h;
    EXPECT_TRUE(zip.GetEntryInfo(h, i));
    return h;
}

// Runs unzip -t on the archive, adding -P only for a non-empty password; status 0 means unzip read
// and checked every entry.
void ExpectPeerOk(const fs::path& archive, const std::string& password = {})
{
    std::string out;
    const std::string pw = password.empty() ? std::string() : " -P " + Quote(password);
    EXPECT_EQ(Shell("unzip -t" + pw + " " + Quote(archive.string()), &out), 0) << out;
}

}  // namespace

TEST(ZipArchive, PasswordTakesOnlySevenBitBytes)
{
    CZipArchive zip;
    EXPECT_TRUE(zip.SetArchivePassword("abc"));
    EXPECT_EQ(zip.GetArchivePassword(), "abc");
    // 0xE9 is above 127, so the password is refused, and the refusal also clears the one set
    // before it.
    EXPECT_FALSE(zip.SetArchivePassword("caf\xe9"));
    EXPECT_EQ(zip.GetArchivePassword(), "");
    EXPECT_TRUE(zip.SetArchivePassword("x"));
    // An embedded NUL, kept by the explicit length of 3, is refused the same way and again leaves
    // the password empty.
    EXPECT_FALSE(zip.SetArchivePassword(std::string("a\0b", 3)));
    EXPECT_EQ(zip.GetArchivePassword(), "");
    // The empty password is accepted.
    EXPECT_TRUE(zip.SetArchivePassword(""));
}

TEST(ZipArchive, SmartFlagsStoreTinyAndLeaveEmptyFilesAndFoldersPlain)
{
    TempDir dir;
    const fs::path src = dir.path() / "d";
    fs::create_directories(src / "folder");
    WriteAll(src / "three", "abc");
    WriteAll(src / "zero", "");
    WriteAll(src / "text", std::string(1000, 'x'));
    const fs::path archive = dir.path() / "a.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    zip.SetBasePath(src.string());
    ASSERT_TRUE(zip.SetArchivePassword("pw"));
    // The convenience form always uses 7, whatever it is given.
    for (const char* n : {"folder", "three", "zero", "text"})
        ASSERT_TRUE(zip.AddFile((src / n).string(), 6, false, CZipArchive::zipsmSmartest));
    zip.CloseArchive();

    CZipArchive r;
    r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    // Indices follow the order of the AddFile calls above.
    const CZipFileHeader folder = Info(r, 0), three = Info(r, 1), zero = Info(r, 2), text = Info(r, 3);
    EXPECT_EQ(folder.GetFileName(), "folder/");
    EXPECT_FALSE(folder.IsEncrypted());
    EXPECT_EQ(folder.m_uMethod, 0);
    // A folder needs only version 1.0, stored as 10.
    EXPECT_EQ(folder.m_uVersionNeeded, 10);
    EXPECT_EQ(three.m_uMethod, 0) << "a 3-byte file is stored";
    EXPECT_TRUE(three.IsEncrypted());
    // The zero-length file stays plain although a password is set, while the 3-byte file beside it
    // is encrypted.
    EXPECT_FALSE(zero.IsEncrypted());
    EXPECT_TRUE(text.IsEncrypted());
    EXPECT_EQ(text.m_uMethod, 8);
    // The encrypted deflated entry is written with a data descriptor, flag bit 3.
    EXPECT_TRUE(text.IsDataDescr());
    // Bits 1 and 2 of the flag hold the deflate level hint; level 6 is the normal level, so both
    // stay 0.
    EXPECT_EQ(text.m_uFlag & 6, 0) << "level 6 gives no level hint";
    r.CloseArchive();
    ExpectPeerOk(archive, "pw");
}

TEST(ZipArchive, EncryptedEntryLayoutAndFreshRandomHeaders)
{
    TempDir dir;
    // 20000 identical bytes deflate the same way each time, so the plain archive below gives a
    // size to compare with.
    WriteAll(dir / "f", std::string(20000, 'q'));
    std::string headers[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path archive = dir.path() / ("e" + std::to_string(k) + ".zip");
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        ASSERT_TRUE(zip.SetArchivePassword("pw"));
        ASSERT_TRUE(zip.AddFile((dir / "f").string(), 1, false));
        zip.CloseArchive();

        CZipArchive r;
        r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        const CZipFileHeader h = Info(r, 0);
        // 0x0F is bit 0 for encryption, bits 1 and 2 both set as the fastest-level hint for level
        // 1, and bit 3 for the descriptor.
        EXPECT_EQ(h.m_uFlag & 0x0F, 0x0F) << "encrypted, level-1 hint, descriptor";
        // Same data compressed the same way without encryption: 12 bytes less.
        const fs::path plain = dir.path() / "plain.zip";
        CZipArchive p;
        p.OpenArchive(plain.string(), CZipArchive::zipCreate);
        ASSERT_TRUE(p.AddFile((dir / "f").string(), 1, false));
        p.CloseArchive();
        CZipArchive pr;
        pr.OpenArchive(plain.string(), CZipArchive::zipOpenReadOnly);
        // The 12 extra bytes are the encryption header written before the data of an encrypted
        // entry.
        EXPECT_EQ(h.m_uComprSize, Info(pr, 0).m_uComprSize + 12);
        const std::string bytes = ReadAll(archive);
        // The entry starts at offset 0, so its local header's size is where the 12-byte encryption
        // header begins.
        headers[k] = bytes.substr(h.GetLocalSize(), 12);
    }
    // Both archives are written within one second, so differing headers show they draw on more
    // than the clock.
    EXPECT_NE(headers[0], headers[1]) << "two headers made in the same second differ";
}

TEST(ZipArchive, WrongOrMissingPasswordIsCode110)
{
    TempDir dir;
    WriteAll(dir / "f", "secret data");
    const fs::path archive = dir.path() / "a.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        ASSERT_TRUE(zip.SetArchivePassword("right"));
        ASSERT_TRUE(zip.AddFile((dir / "f").string(), 6, false));
        zip.CloseArchive();
    }
    // The check is one byte: one wrong password in 256 passes it and the
    // data then fails as damaged. Of three, at least one is refused outright.
    int refused = 0;
    // The empty password comes first and must give 110; each wrong one may instead slip past the
    // one-byte check.
    for (const char* pw : {"", "wrong", "wrong 2", "wrong 3"}) {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        zip.SetArchivePassword(pw);
        try {
            zip.TestEntry(0);
            ADD_FAILURE() << "no exception for password '" << pw << "'";
        } catch (const CZipException& e) {
            // Only the empty password is bound to 110; a wrong one either gives 110 and is
            // counted, or passes the check and fails as a CRC or data error.
            if (*pw == '\0')
                EXPECT_EQ(e.m_iCause, 110);
            else if (e.m_iCause == 110)
                ++refused;
            else
                EXPECT_TRUE(e.m_iCause == CZipException::badCrc || e.m_iCause == CZipException::dataError)
                    << pw << ": " << e.m_iCause;
        }
        // The entry stayed unopened: the right password works next.
        ASSERT_TRUE(zip.SetArchivePassword("right"));
        // The right password then works on the same object, so the failed attempt left no entry
        // open.
        EXPECT_TRUE(zip.TestEntry(0));
    }
    EXPECT_GT(refused, 0);
}

TEST(ZipArchive, EfficiencyCheckReaddsIncompressibleDataStored)
{
    TempDir dir;
    WriteAll(dir / "r", RandomBytes(50000, 11));
    // The efficiency check alone and with the memory flag must both end with the entry stored.
    for (int smart : {int(CZipArchive::zipsmCheckForEff), CZipArchive::zipsmCheckForEff | CZipArchive::zipsmMemoryFlag}) {
        const fs::path archive = dir.path() / "a.zip";
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        ASSERT_TRUE(zip.SetArchivePassword("pw"));
        Counting add, store;
        zip.RegisterCallback(&add, CZipArchive::cbAdd);
        zip.RegisterCallback(&store, CZipArchive::cbAddStore);
        CZipAddRequest req((dir / "r").string(), false);
        // Random bytes do not shrink even at level 9, so the check drops the deflated copy and
        // adds the file again stored.
        req.m_iComprLevel = 9;
        req.m_iSmartLevel = smart;
        ASSERT_TRUE(zip.AddFile(req));
        ASSERT_EQ(zip.GetEntryCount(), 1);
        const CZipFileHeader h = Info(zip, 0);
        EXPECT_EQ(h.m_uMethod, 0);
        // 50000 + 12: the stored file plus its encryption header.
        EXPECT_EQ(h.m_uComprSize, 50000u + 12);
        EXPECT_GT(store.calls, 0) << "the stored re-add reports through type 4";
        zip.CloseArchive();
        // unzip accepts the re-added entry, so the dropped deflated attempt leaves nothing in its
        // way.
        ExpectPeerOk(archive, "pw");
    }
}

TEST(ZipArchive, ProgressAndStopRequests)
{
    TempDir dir;
    WriteAll(dir / "big", std::string(300000, 'b'));
    WriteAll(dir / "ok", "fine");
    const fs::path archive = dir.path() / "a.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    ASSERT_TRUE(zip.AddFile((dir / "ok").string(), 6, false));
    Counting cb;
    // The second progress call answers false, which comes before the 300000-byte entry is
    // finished.
    cb.stopAfter = 2;
    zip.RegisterCallback(&cb, CZipArchive::cbAll);
    try {
        zip.AddFile((dir / "big").string(), 6, false, 7, 65536);
        ADD_FAILURE() << "no stop";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, 106) << "partial entry undone";
    }
    // Only the entry added before the stop remains.
    EXPECT_EQ(zip.GetEntryCount(), 1);
    zip.RegisterCallback(nullptr);
    zip.CloseArchive();
    // Under 1000 bytes holds the 4-byte entry and the directory but none of the 300000 bytes, so
    // the stopped entry's space was given back.
    EXPECT_LT(fs::file_size(archive), 1000u) << "the partial entry's bytes are given back";
    ExpectPeerOk(archive);

    // Extraction: total is the entry size, and a stop mid-way is 105.
    CZipArchive r;
    // zipOpen opens the existing archive for writing, so big is appended as entry 1.
    r.OpenArchive(archive.string(), CZipArchive::zipOpen);
    // Level 0 stores the 300000 bytes, which the extraction then reads in pieces.
    ASSERT_TRUE(r.AddFile((dir / "big").string(), 0, false));
    Counting ex;
    // The extraction stops on its first progress call.
    ex.stopAfter = 1;
    r.RegisterCallback(&ex, CZipArchive::cbExtract);
    try {
        r.ExtractEntry(1, (dir / "out").string(), true, nullptr, 1000);
        ADD_FAILURE() << "no stop";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, 105);
    }
    // The total was already set to the entry's uncompressed size when the first call answered
    // false.
    EXPECT_EQ(ex.m_uTotalToDo, 300000u);
    r.CloseArchive();
}

// Writes down every call a callback receives, with the type it serves.
struct Recording : CZipActionCallback {
    // One line per action: the action number and names at Begin, the total, each progress step,
    // then "finish".
    std::string log;
    void Begin(const std::string& inZip, const std::string& outside) override
    {
        // The base Begin runs first so that m_iNumber holds the action type the log records.
        CZipActionCallback::Begin(inZip, outside);
        // Only the outside path's last component is logged, keeping the temporary directory out of
        // the expected text.
        log += std::to_string(m_iNumber) + " begin " + inZip + " " + fs::path(outside).filename().string() + ";";
    }
    void SetWorkTotal(std::uint64_t total) override { log += " total " + std::to_string(total) + ";"; }
    bool Callback(int n) override
    {
        log += " " + std::to_string(n) + ";";
        return true;
    }
    void Finish() override { log += " finish\n"; }
};

TEST(ZipArchive, CallbacksHearBeginTotalProgressAndFinishInOrder)
{
    TempDir dir;
    fs::create_directory(dir / "d");
    WriteAll(dir / "d" / "f", RandomBytes(1000, 3));
    const fs::path archive = dir.path() / "a.zip";
    Recording cb;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        zip.RegisterCallback(&cb, CZipArchive::cbAll);
        zip.SetBasePath(dir.str());
        CZipAddRequest folder((dir / "d").string(), false);
        ASSERT_TRUE(zip.AddFile(folder));
        CZipAddRequest file((dir / "d" / "f").string(), false);
        file.m_nBufSize = 400;
        file.m_iComprLevel = 0;
        ASSERT_TRUE(zip.AddFile(file));
        zip.CloseArchive();
    }
    // The folder is type 1 with total 0 and no steps; the 1000-byte file with a 400-byte buffer
    // steps 400, 400 and the remaining 200; the close reports as type 128 with empty names and a
    // total of 2.
    EXPECT_EQ(cb.log, "1 begin d d; total 0; finish\n"
                      "1 begin d/f f; total 1000; 400; 400; 200; finish\n"
                      "128 begin  ; total 2; 256; finish\n");
    cb.log.clear();
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    zip.RegisterCallback(&cb, CZipArchive::cbExtract);
    // With 600 as the last argument the 1000-byte extraction steps 600 and then the remaining 400,
    // under type 8.
    ASSERT_TRUE(zip.ExtractEntry(1, (dir / "out").string(), true, nullptr, 600));
    EXPECT_EQ(cb.log, "8 begin d/f f; total 1000; 600; 400; finish\n");
    zip.CloseArchive();
}

TEST(ZipArchive, FlushKeepsACompleteArchiveAndTheNextAddOverwritesTheDirectory)
{
    TempDir dir;
    WriteAll(dir / "a", std::string(4000, 'a'));
    WriteAll(dir / "b", std::string(4000, 'b'));
    const fs::path archive = dir.path() / "a.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    ASSERT_TRUE(zip.AddFile((dir / "a").string(), 6, false));
    // The flush writes the central directory while the archive stays open, so unzip sees a
    // complete archive.
    zip.FlushArchive();
    ExpectPeerOk(archive);
    // This add writes where the flushed directory was, and the second flush writes a new one after
    // entry b.
    ASSERT_TRUE(zip.AddFile((dir / "b").string(), 6, false));
    zip.FlushArchive();
    ExpectPeerOk(archive);
    zip.CloseArchive();

    // Reopened for writing: the new entry goes where the directory was.
    const auto before = fs::file_size(archive);
    CZipArchive again;
    again.OpenArchive(archive.string(), CZipArchive::zipOpen);
    // 3 is the ZIP format's Unix host code, read back from the existing archive.
    EXPECT_EQ(again.GetHostSystem(), 3);
    ASSERT_TRUE(again.AddFile((dir / "a").string(), 0, false));
    again.CloseArchive();
    // The growth allowed is the 4000 stored bytes plus 200 for the new local header and the
    // directory's added record.
    EXPECT_LT(fs::file_size(archive), before + 4000 + 200);
    ExpectPeerOk(archive);
}

TEST(ZipArchive, ReplaceEntryGrowingAndShrinking)
{
    TempDir dir;
    WriteAll(dir / "one", std::string(1000, '1'));
    WriteAll(dir / "two", std::string(1000, '2'));
    WriteAll(dir / "three", std::string(1000, '3'));
    const fs::path archive = dir.path() / "a.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    for (const char* n : {"one", "two", "three"})
        ASSERT_TRUE(zip.AddFile((dir / n).string(), 0, false));
    zip.FlushArchive();
    // 5000 grows the first entry past its old 1000 bytes, 10 shrinks it, and 2000 grows it again,
    // each stored and deflated.
    for (std::size_t size : {5000u, 10u, 2000u}) {
        WriteAll(dir / "one", std::string(size, 'n'));
        for (int level : {0, 6}) {
            CZipAddRequest req((dir / "one").string(), false);
            // With -2 the add takes the place of the entry of the same name, as the unchanged
            // count of 3 and the extracted contents show.
            req.m_iReplaceIndex = -2;
            req.m_iComprLevel = level;
            ASSERT_TRUE(zip.AddFile(req));
            ASSERT_EQ(zip.GetEntryCount(), 3);
            zip.FlushArchive();
            // unzip checks the whole archive after every replacement.
            ExpectPeerOk(archive);
        }
    }
    const fs::path x = dir.path() / "x";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(zip.ExtractEntry(i, x.string(), true));
    // The last write of "one" was 2000 'n' bytes, and "three", which follows the replaced entry,
    // is unchanged.
    EXPECT_EQ(ReadAll(x / "one"), std::string(2000, 'n'));
    EXPECT_EQ(ReadAll(x / "three"), std::string(1000, '3'));
    zip.CloseArchive();
}

TEST(ZipArchive, CopyEntryFromAnotherArchive)
{
    TempDir dir;
    WriteAll(dir / "f", std::string(3000, 'c'));
    const fs::path a = dir.path() / "a.zip", b = dir.path() / "b.zip";
    CZipArchive src;
    src.OpenArchive(a.string(), CZipArchive::zipCreate);
    ASSERT_TRUE(src.SetArchivePassword("pw"));
    ASSERT_TRUE(src.AddFile((dir / "f").string(), 6, false));
    src.FlushArchive();
    CZipArchive dst;
    dst.OpenArchive(b.string(), CZipArchive::zipCreate);
    // The entry comes over still encrypted under "pw": dst never set a password, yet unzip below
    // needs "pw" to test it.
    ASSERT_TRUE(dst.CopyEntryFrom(src, 0));
    // src holds one entry, so index 5 is refused with false.
    EXPECT_FALSE(dst.CopyEntryFrom(src, 5));
    dst.CloseArchive();
    src.CloseArchive();
    ExpectPeerOk(b, "pw");
}

TEST(ZipArchive, NamesFromPathsAndExtractPaths)
{
    CZipArchive zip;
    CZipMemFile mem;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    // With full paths the leading slash is dropped.
    EXPECT_EQ(zip.PredictFileNameInZip("/data/docs/a.txt", true), "data/docs/a.txt");
    // ".." and "." components are dropped as well.
    EXPECT_EQ(zip.PredictFileNameInZip("../up/./a.txt", true), "up/a.txt");
    zip.SetBasePath("/data/");
    // The trailing slash is trimmed from the stored base path.
    EXPECT_EQ(zip.GetBasePath(), "/data");
    EXPECT_EQ(zip.PredictFileNameInZip("/data/docs/a.txt", false), "docs/a.txt");
    // "/data" is not a whole-component prefix of "/database", so only the file name remains.
    EXPECT_EQ(zip.PredictFileNameInZip("/database/a.txt", false), "a.txt");
    zip.SetBasePath("/other");
    // A base path the file does not lie under leaves only the file name.
    EXPECT_EQ(zip.PredictFileNameInZip("/data/docs/a.txt", false), "a.txt");
    zip.SetBasePath("");
    EXPECT_EQ(zip.MakeExtractPath("docs/a.txt", "/out/", true), "/out/docs/a.txt");
    // Without full paths only the entry's file name is joined to the target.
    EXPECT_EQ(zip.MakeExtractPath("docs/a.txt", "/out", false), "/out/a.txt");
    const std::string renamed = "b.txt";
    // A given name replaces the whole stored path, folders included.
    EXPECT_EQ(zip.MakeExtractPath("docs/a.txt", "/out", true, &renamed), "/out/b.txt");

    // Unnamed entries are numbered by the count before them.
    CZipFileHeader h;
    // The header has no name, so the archive names the entry from the count before it: "file0".
    ASSERT_TRUE(zip.OpenEntryForWrite(h, 6));
    ASSERT_TRUE(zip.WriteEntry("abc", 3));
    ASSERT_TRUE(zip.CloseEntryAfterWrite());
    EXPECT_EQ(Info(zip, 0).GetFileName(), "file0");
    zip.CloseArchive();
}

TEST(ZipArchive, ExtractToMemoryAndStoredZeroLengthEntry)
{
    CZipMemFile mem;
    {
        CZipArchive zip;
        zip.OpenArchive(mem, CZipArchive::zipCreate);
        CZipFileHeader h;
        h.SetFileName("empty");
        // Level 0 with no WriteEntry call gives a stored entry of zero length.
        ASSERT_TRUE(zip.OpenEntryForWrite(h, 0));
        ASSERT_TRUE(zip.CloseEntryAfterWrite());
        CZipFileHeader g;
        g.SetFileName("data");
        ASSERT_TRUE(zip.OpenEntryForWrite(g, 9));
        // 200000 bytes, random then repeated, so one level-9 entry holds both kinds of data.
        const std::string payload = RandomBytes(100000, 5) + std::string(100000, 'z');
        ASSERT_TRUE(zip.WriteEntry(payload.data(), static_cast<std::uint32_t>(payload.size())));
        ASSERT_TRUE(zip.CloseEntryAfterWrite());
        zip.CloseArchive();
    }
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.OpenEntryForRead(0));
    char c;
    // Reading an empty entry gives 0 bytes.
    EXPECT_EQ(zip.ReadEntry(&c, 1), 0u);
    // 1 means the entry was read to its end and closed after its check.
    EXPECT_EQ(zip.CloseEntryAfterRead(), 1);
    CZipMemFile out;
    ASSERT_TRUE(zip.ExtractEntry(1, out));
    EXPECT_EQ(out.ToString(), RandomBytes(100000, 5) + std::string(100000, 'z'));
    // Stopping early: -1 and no CRC check.
    ASSERT_TRUE(zip.OpenEntryForRead(1));
    char buf[100];
    EXPECT_EQ(zip.ReadEntry(buf, sizeof buf), sizeof buf);
    // Only 100 of 200000 bytes were read, so the close reports -1 and skips the CRC.
    EXPECT_EQ(zip.CloseEntryAfterRead(), -1);
    // The early close leaves the archive usable: the whole entry still tests sound.
    EXPECT_TRUE(zip.TestEntry(1));
    // Reading exactly the stated size closes cleanly.
    std::string exact(200000, '\0');
    ASSERT_TRUE(zip.OpenEntryForRead(1));
    EXPECT_EQ(zip.ReadEntry(exact.data(), 200000), 200000u);
    EXPECT_EQ(zip.CloseEntryAfterRead(), 1);
    zip.CloseArchive();
}

TEST(ZipArchive, CloseWithTimeStampOnEmptyArchive)
{
    TempDir dir;
    const fs::path archive = dir.path() / "e.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    // The second argument asks for the time stamp on close.
    zip.CloseArchive(CZipArchive::afNoException, true);
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // The test expects a modification time of 0 for an archive with no entries.
    EXPECT_EQ(st.st_mtime, 0);
    // 22 bytes is the end-of-central-directory record alone, with no comment.
    EXPECT_EQ(fs::file_size(archive), 22u);
    CZipArchive r;
    r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    EXPECT_EQ(r.GetEntryCount(), 0);
}

TEST(ZipArchive, StateErrorsGiveFalse)
{
    CZipArchive zip;
    CZipFileHeader h;
    // Each call here meets a closed archive and answers false, or 0 for the count, without
    // throwing.
    EXPECT_FALSE(zip.GetEntryInfo(h, 0));
    EXPECT_FALSE(zip.SetHostSystem(3));
    EXPECT_FALSE(zip.SetBasePath("/x"));
    EXPECT_FALSE(zip.OpenEntryForRead(0));
    EXPECT_EQ(zip.GetEntryCount(), 0);
    CZipMemFile mem;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    // A second open on an open archive is refused.
    EXPECT_FALSE(zip.OpenArchive(mem, CZipArchive::zipCreate));
    // 5 is refused as a host system while 0 is accepted.
    EXPECT_FALSE(zip.SetHostSystem(5));
    EXPECT_TRUE(zip.SetHostSystem(0));
    EXPECT_FALSE(zip.ExtractEntry(3, "/tmp"));
    EXPECT_FALSE(zip.GetEntryInfo(h, -1));
    ASSERT_TRUE(zip.OpenEntryForWrite(h, 6));
    // The password cannot change while an entry is open for writing, and a second entry cannot
    // open.
    EXPECT_FALSE(zip.SetArchivePassword("x"));
    EXPECT_FALSE(zip.OpenEntryForWrite(h, 6));
    // The open entry still closes normally.
    EXPECT_TRUE(zip.CloseEntryAfterWrite());
    zip.CloseArchive();
}

TEST(ZipArchive, StoppedDirectoryWriteLeavesNoDirectoryUntilWrittenAgain)
{
    TempDir dir;
    WriteAll(dir / "f", "data");
    const fs::path archive = dir.path() / "a.zip";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    ASSERT_TRUE(zip.AddFile((dir / "f").string(), 6, false));
    Counting save;
    // The first save progress call answers false, stopping the flush.
    save.stopAfter = 1;
    zip.RegisterCallback(&save, CZipArchive::cbSave);
    try {
        zip.FlushArchive();
        ADD_FAILURE() << "no stop";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, 106);
    }
    std::string out;
    // The stopped flush left no directory, so unzip fails on the file.
    EXPECT_NE(Shell("unzip -tq " + Quote(archive.string()), &out), 0) << "no directory yet";
    // Only the save callback is removed; the next flush then writes the directory.
    zip.RegisterCallback(nullptr, CZipArchive::cbSave);
    zip.FlushArchive();
    ExpectPeerOk(archive);
    zip.CloseArchive();
}

TEST(ZipArchive, EfficiencyCheckOnASpannedArchiveGoesThroughATemporaryArchive)
{
    TempDir dir;
    WriteAll(dir / "r", RandomBytes(40000, 12));
    WriteAll(dir / "t", std::string(40000, 't'));
    for (int smart : {int(CZipArchive::zipsmCheckForEff), CZipArchive::zipsmCheckForEff | CZipArchive::zipsmMemoryFlag}) {
        const fs::path archive = dir.path() / "s.zip";
        {
            CZipArchive zip;
            // Temporary archives go into the test directory, where the end of each loop pass looks
            // for leftovers.
            zip.SetTempPath(dir.str());
            zip.OpenArchive(archive.string(), CZipArchive::zipCreateSpan, 30000);
            ASSERT_TRUE(zip.SetArchivePassword("pw"));
            for (const char* n : {"r", "t"}) {
                CZipAddRequest req((dir / n).string(), false);
                req.m_iComprLevel = 6;
                req.m_iSmartLevel = smart;
                ASSERT_TRUE(zip.AddFile(req));
            }
            zip.CloseArchive();
        }
        CZipArchive r;
        r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        ASSERT_TRUE(r.SetArchivePassword("pw"));
        ASSERT_EQ(r.GetEntryCount(), 2);
        // The random file is stored after the check, and the repeated 't' file stays deflated.
        EXPECT_EQ(Info(r, 0).m_uMethod, 0) << "random data stored";
        EXPECT_EQ(Info(r, 1).m_uMethod, 8);
        EXPECT_TRUE(r.TestEntry(0));
        EXPECT_TRUE(r.TestEntry(1));
        r.CloseArchive();
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string().rfind("ZAR", 0), 0u) << "temporary archive left behind";
    }
}

// The writer's key checkpoints let a large entry's read-back decrypt its
// chunks side by side; the bytes, and every damage a single pass would
// catch, stay the same.
TEST(ZipArchive, KeyCheckpointsSplitTheReadBackAndStillCatchDamage)
{
    TempDir dir;
    // 6 MiB plus 1000 bytes, so the data ends in a partial megabyte.
    const std::string big = RandomBytes((6u << 20) + 1000, 5);  // a short last chunk
    WriteAll(dir / "small", std::string(5000, 'a'));
    WriteAll(dir / "big", big);
    const fs::path archive = dir.path() / "a.zip";
    CZipKeyCheckpoints keys;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        ASSERT_TRUE(zip.SetArchivePassword("pw"));
        // Checkpoints are recorded only when asked for before the adds.
        zip.SetRecordKeyCheckpoints();
        for (const char* name : {"small", "big"}) {
            CZipAddRequest req((dir / name).string(), false);
            req.m_iComprLevel = 1;
            req.m_iSmartLevel = CZipArchive::zipsmCheckForEff;  // the big one is deflated, then stored
            ASSERT_TRUE(zip.AddFile(req));
        }
        zip.CloseArchive();
        // Taken after the close, once every entry is done.
        keys = zip.TakeKeyCheckpoints();
    }
    // Only entry 1, the big one, has checkpoints; the 5000-byte entry has none.
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(keys.count(1), 1u);
    EXPECT_EQ(keys[1].size(), 6u);  // one at every megabyte of the stored data
    ExpectPeerOk(archive, "pw");

    // Extracts entry 1 and tests entry 0 with the given checkpoints, or with none for nullptr; out
    // receives entry 1's bytes.
    auto read = [&](const CZipKeyCheckpoints* with, std::string* out) {
        CZipArchive r;
        r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        r.SetArchivePassword("pw");
        r.UseKeyCheckpoints(with);
        CZipMemFile mem;
        // && stops at a failed extraction, so TestEntry(0) runs only after entry 1 came out.
        const bool ok = r.ExtractEntry(1, mem) && r.TestEntry(0);
        if (out)
            *out = mem.ToString();
        r.CloseArchive();
        return ok;
    };
    std::string back;
    ASSERT_TRUE(read(&keys, &back));
    EXPECT_TRUE(back == big);

    CZipKeyCheckpoints wrong = keys;
    // One bit of the third checkpoint changed, so the chunk before it ends at a state that does
    // not match it, which must fail.
    wrong[1][2][0] ^= 1;
    EXPECT_NE(CauseOf([&] { read(&wrong, nullptr); }), 0) << "a chunk must end where the next one starts";

    std::string bytes = ReadAll(archive);
    // 7 << 19 is 3.5 MiB; the big entry follows the small one, whose data is far shorter, so the
    // offset lands in the big entry's fourth megabyte.
    const std::size_t at = 7u << 19;  // inside the big entry's fourth megabyte
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    WriteAll(archive, bytes);
    // The damage is caught with the checkpoints and, on the next line, in one pass without them.
    EXPECT_NE(CauseOf([&] { read(&keys, nullptr); }), 0);
    EXPECT_NE(CauseOf([&] { read(nullptr, nullptr); }), 0);
}

namespace {

// Where an entry's data starts in the archive's bytes (after the local
// header and, when encrypted, the 12-byte encryption header).
std::size_t DataStart(const std::string& bytes, const CZipFileHeader& header)
{
    // Little-endian 16-bit read at a byte offset in the archive.
    auto le16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    const std::size_t local = static_cast<std::size_t>(header.m_uOffset);
    // The 30-byte local header, then the name and extra lengths read at offsets 26 and 28, then 12
    // bytes more when the entry is encrypted.
    return local + 30 + le16(local + 26) + le16(local + 28) + (header.IsEncrypted() ? 12 : 0);
}

}  // namespace

// The early check reads entries back while the archive is written; a test
// then skips the data it passed (and only that), and a byte it read wrong
// leaves the entry to the full read, which catches it.
TEST(ZipArchive, EarlyCheckPassesOnlyWhatItReadSound)
{
    // Runs once encrypted and once with the empty password, which leaves entries plain.
    for (const char* password : {"pw", ""}) {
        SCOPED_TRACE(*password ? "encrypted" : "plain");
        TempDir dir;
        std::string text;
        // i * 7919 mod 100003 varies the numbers so the text deflates without collapsing; the loop
        // stops once it passes 6 MiB plus 1000 bytes.
        for (int i = 0; text.size() < (6u << 20) + 1000; ++i)
            text += "line " + std::to_string(i * 7919 % 100003) + " of a long text\n";
        WriteAll(dir / "small", std::string(5000, 'a'));
        WriteAll(dir / "text", text);                        // deflated, across several megabytes
        WriteAll(dir / "random", RandomBytes(3u << 20, 9));  // deflated, dropped, stored
        WriteAll(dir / "empty", "");
        // Writes an archive of `names` with an early check; the check is not finished.
        auto write = [&](const fs::path& archive, std::vector<std::string> names) {
            CZipArchive zip;
            zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
            if (*password)
                zip.SetArchivePassword(password);
            // The check is tied to this archive's path and given to the writer before the adds, so
            // it reads each entry as it is written.
            auto check = std::make_unique<CZipEarlyCheck>(archive.string());
            zip.SetEarlyCheck(check.get());
            for (const std::string& name : names) {
                CZipAddRequest req((dir / name).string(), false);
                req.m_iComprLevel = 1;
                req.m_iSmartLevel = CZipArchive::zipsmCheckForEff;
                EXPECT_TRUE(zip.AddFile(req));
            }
            zip.CloseArchive();
            ExpectPeerOk(archive, password);
            // Returned unfinished, so the caller decides whether the damage comes before or after
            // Finish.
            return check;
        };
        // A byte in the middle of each entry's data, flipped.
        auto damage = [](const fs::path& archive) {
            std::string bytes = ReadAll(archive);
            CZipArchive r;
            r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
            for (int i = 0; i < r.GetEntryCount(); ++i) {
                CZipFileHeader h;
                r.GetEntryInfo(h, i);
                // Entries without data, like the empty file, are skipped.
                if (h.GetEffComprSize() > 0) {
                    // Halfway into each entry's data, past the local header and any encryption
                    // header.
                    const std::size_t at = DataStart(bytes, h) + static_cast<std::size_t>(h.GetEffComprSize() / 2);
                    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
                }
            }
            r.CloseArchive();
            WriteAll(archive, bytes);
        };
        auto test = [&](const fs::path& archive, int index, const CZipEarlyCheck* with) {
            CZipArchive r;
            r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
            if (*password)
                r.SetArchivePassword(password);
            r.UseEarlyCheck(with);
            // CauseOf gives 0 when nothing is thrown; a thrown cause needs the afAfterException
            // close.
            const int cause = CauseOf([&] { r.TestEntry(index); });
            r.CloseArchive(cause ? CZipArchive::afAfterException : CZipArchive::afNoException);
            return cause;
        };

        // Damaged before the check reads it (a single small piece waits for
        // the end): read again in full, and caught.
        const fs::path one = dir.path() / "one.zip";
        // One small entry, which the check reads only at Finish, after the damage below.
        auto early = write(one, {"small"});
        damage(one);
        early->Finish();
        // The changed byte failed the check, so the test reads the entry in full and catches it.
        EXPECT_NE(test(one, 0, early.get()), 0);

        // Damaged after the check passed it: a test that trusts the check
        // does not read the data again, one that does not trust it does.
        const fs::path all = dir.path() / "all.zip";
        auto check = write(all, {"small", "text", "random", "empty"});
        // Finish runs first, so the check has passed all four entries before the file changes.
        check->Finish();
        damage(all);
        for (int i = 0; i < 4; ++i) {
            // Trusting the check, the test does not read the passed data again, so even the
            // damaged entries pass.
            EXPECT_EQ(test(all, i, check.get()), 0) << i;
        }
        // Index 3 is the empty file, which the damage never touches, so only the first three must
        // fail.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(test(all, i, nullptr), 0) << i;
            // A check made for one.zip has passed nothing in all.zip, so these entries are read in
            // full.
            EXPECT_NE(test(all, i, early.get()), 0) << i << ": another archive's check passes nothing here";
        }
        // An extraction never trusts it.
        CZipArchive r;
        r.OpenArchive(all.string(), CZipArchive::zipOpenReadOnly);
        if (*password)
            r.SetArchivePassword(password);
        r.UseEarlyCheck(check.get());
        CZipMemFile mem;
        // The extraction reads entry 1 itself and fails despite the check.
        EXPECT_NE(CauseOf([&] { r.ExtractEntry(1, mem); }), 0);
        r.CloseArchive(CZipArchive::afAfterException);
    }
}

// The early check reads while the writer writes. A byte changed on disk
// after the writer put it there and before the check read it fails the
// check, so the final read reads that entry in full and names it; the
// entries around it, read at the same time, pass. The test speaks for the
// writer, so that the change lands between the two every time.
TEST(ZipArchive, EarlyCheckThatReadsAChangedByteLeavesTheEntryToTheFinalRead)
{
    TempDir dir;
    std::string text;
    // The text stops once it passes 3 MiB.
    for (int i = 0; text.size() < (3u << 20); ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of a long text\n";
    WriteAll(dir / "small", std::string(5000, 'a'));
    WriteAll(dir / "text", text);                         // deflated, several pieces
    WriteAll(dir / "random", RandomBytes(3u << 20, 4));   // stored, several pieces
    WriteAll(dir / "last", RandomBytes(2000, 5));
    const fs::path archive = dir.path() / "a.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        for (const char* name : {"small", "text", "random", "last"}) {
            CZipAddRequest req((dir / name).string(), false);
            req.m_iComprLevel = 1;
            req.m_iSmartLevel = CZipArchive::zipsmCheckForEff;
            ASSERT_TRUE(zip.AddFile(req));
        }
        zip.CloseArchive();
    }
    const std::string good = ReadAll(archive);
    std::vector<CZipFileHeader> headers(4);
    {
        CZipArchive r;
        r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        for (int i = 0; i < 4; ++i)
            r.GetEntryInfo(headers[i], i);
        r.CloseArchive();
    }

    for (int damaged = 0; damaged < 4; ++damaged) {
        SCOPED_TRACE(damaged);
        WriteAll(archive, good);
        CZipEarlyCheck check(archive.string(), 2);
        // The test plays the writer: Begin, then End and Flushed for each entry in turn, as the
        // writer reports them.
        for (int i = 0; i < 4; ++i) {
            const CZipFileHeader& h = headers[i];
            const std::size_t start = DataStart(good, h);
            // The deflated flag comes from method 8.
            check.Begin(i, start, nullptr, h.m_uMethod == 8);
            // The change lands after Begin and before End, while the entry counts as being
            // written.
            if (i == damaged) {
                std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
                const auto at = static_cast<std::streamoff>(start + h.GetEffComprSize() / 2);
                file.seekp(at);
                // The byte halfway into the entry's data gets bit 3 flipped on disk.
                file.put(static_cast<char>(good[static_cast<std::size_t>(at)] ^ 0x08));
                // Flushed so that the check's reads see the changed byte.
                ASSERT_TRUE(file.flush());
            }
            check.End(h.GetEffComprSize(), h.m_uUncomprSize, h.m_uCrc32, nullptr);
            // Reports the archive written up to the end of this entry's data.
            check.Flushed(start + h.GetEffComprSize());
        }
        check.Finish();
        for (int i = 0; i < 4; ++i) {
            const CZipFileHeader& h = headers[i];
            // Passed is true for every entry but the damaged one.
            EXPECT_EQ(check.Passed(i, DataStart(good, h), nullptr, h.m_uMethod == 8, h.GetEffComprSize(),
                                   h.m_uUncomprSize, h.m_uCrc32),
                      i != damaged)
                << i;
            CZipArchive r;
            r.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
            r.UseEarlyCheck(&check);
            const int cause = CauseOf([&] { r.TestEntry(i); });
            r.CloseArchive(cause ? CZipArchive::afAfterException : CZipArchive::afNoException);
            // Only the damaged entry fails, because the final read reads it in full while the
            // passed ones are skipped.
            EXPECT_EQ(cause != 0, i == damaged) << i;
        }
    }
}

TEST(ZipArchive, SmallEntriesDecryptedSideBySideComeOutAsWritten)
{
    // Ours and a peer's (data descriptors, the check byte from the time),
    // with files of every small size, empty ones among them, and a large one
    // between them that is read as it is opened.
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree);
    // 61 files, f100 to f160: every fifth is random with i * 97 bytes, i = 0 giving an empty one;
    // the rest repeat one letter for i * i * 11 mod 20000 bytes, so i = 43 gives 339.
    for (int i = 0; i < 61; ++i)
        WriteAll(tree / ("f" + std::to_string(100 + i)),
                 i % 5 == 0 ? RandomBytes(static_cast<std::size_t>(i) * 97, static_cast<unsigned>(i))
                            : std::string(static_cast<std::size_t>(i * i * 11 % 20000), static_cast<char>('a' + i % 26)));
    // f130 overwrites the random file made for i = 30 with more than kMostSize bytes, too large
    // for a batch.
    WriteAll(tree / "f130", RandomBytes(CZipDecryptedBatch::kMostSize + 5000, 9));
    const fs::path ours = dir.path() / "ours.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(ours.string(), CZipArchive::zipCreate);
        zip.SetBasePath(dir.path().string());
        ASSERT_TRUE(zip.SetArchivePassword("side-by-side"));
        AddTree(zip, tree, 1);
        zip.CloseArchive();
    }
    const fs::path peer = dir.path() / "peer.zip";
    // The zip tool makes a peer archive of the same tree with the same password.
    ASSERT_EQ(Shell("cd " + Quote(dir.path().string()) + " && zip -q -r -P side-by-side peer.zip tree"), 0);

    // One entry of ours damaged in the middle of its data: it alone fails.
    const fs::path damaged = dir.path() / "damaged.zip";
    fs::copy_file(ours, damaged);
    int victim = -1;
    {
        CZipArchive zip;
        zip.OpenArchive(damaged.string(), CZipArchive::zipOpenReadOnly);
        // f115 is i = 15, a random file of 1455 bytes, so its data exceeds 100 bytes.
        victim = zip.FindEntry("tree/f115");
        const CZipFileHeader h = Info(zip, victim);
        zip.CloseArchive();
        ASSERT_GT(h.m_uComprSize, 100u);
        std::string bytes = ReadAll(damaged);
        const std::size_t local = h.m_uOffset;
        // The same data offset DataStart computes, spelt out byte by byte.
        const std::size_t data = local + 30 + static_cast<unsigned char>(bytes[local + 26]) +
                                 256u * static_cast<unsigned char>(bytes[local + 27]) +
                                 static_cast<unsigned char>(bytes[local + 28]) + 256u * static_cast<unsigned char>(bytes[local + 29]);
        // Skips the 12-byte encryption header and flips bits halfway into the data.
        bytes[data + 12 + h.m_uComprSize / 2] ^= 0x55;
        WriteAll(damaged, bytes);
    }

    for (const fs::path& archive : {ours, peer, damaged}) {
        const fs::path out = dir.path() / ("out-" + archive.stem().string());
        std::vector<int> indices;
        std::vector<std::uint64_t> sizes;
        CZipArchive source;
        source.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        for (int i = 0; i < source.GetEntryCount(); ++i) {
            indices.push_back(i);
            sizes.push_back(Info(source, i).m_uUncomprSize);
        }
        std::mutex mutex;
        std::vector<int> failed;
        // The runner takes the source and the password and hands each job an archive to read from;
        // side by side lets small entries decrypt together.
        CZipParallelEntries entries(source, "side-by-side");
        entries.SetSideBySide();
        // Each job extracts one index; a false result or a CZipException records the index, under
        // the mutex since jobs can run at once.
        entries.Run(
            indices, sizes,
            [&](CZipArchive& zip, int index) {
                try {
                    if (zip.ExtractEntry(index, out.string(), true))
                        return;
                } catch (const CZipException&) {
                }
                std::lock_guard<std::mutex> lock(mutex);
                failed.push_back(index);
            },
            {});
        if (archive == damaged) {
            // Only f115 fails; the entries decrypted alongside it come out intact.
            EXPECT_EQ(failed, std::vector<int>{victim});
            // The damaged archive is the last in the loop, so removing f115 from the source tree
            // changes no other comparison.
            fs::remove(tree / "f115");
            fs::remove(out / "tree" / "f115");
        } else {
            EXPECT_TRUE(failed.empty()) << archive;
        }
        EXPECT_EQ(CompareTrees(tree, out / "tree"), "") << archive;
    }
}

TEST(ZipArchive, ReadersShareOneDirectoryOnlyOfTheFileItWasReadFrom)
{
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree);
    WriteAll(tree / "a", "first file");
    WriteAll(tree / "b", std::string(70000, 'b'));
    const fs::path path = dir.path() / "shared.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(path.string(), CZipArchive::zipCreate);
        zip.SetBasePath(dir.path().string());
        AddTree(zip, tree, 1);
        zip.CloseArchive();
    }
    CZipArchive source;
    source.OpenArchive(path.string(), CZipArchive::zipOpenReadOnly);
    const int b = source.FindEntry("tree/b");
    ASSERT_GE(b, 0);

    // A reader through the source's entries: the same headers, its own
    // position, and it closes without touching the source's directory.
    {
        CZipArchive reader;
        // The reader uses the source's directory instead of reading its own.
        ASSERT_TRUE(reader.OpenArchiveSharing(source));
        ASSERT_EQ(reader.GetEntryCount(), source.GetEntryCount());
        const CZipFileHeader mine = reader.GetEntryHeader(b), theirs = source.GetEntryHeader(b);
        EXPECT_EQ(mine.GetFileName(), theirs.GetFileName());
        // The same offset and CRC show the records are the source's.
        EXPECT_EQ(mine.m_uOffset, theirs.m_uOffset);
        EXPECT_EQ(mine.m_uCrc32, theirs.m_uCrc32);
        EXPECT_EQ(reader.FindEntry("tree/a"), source.FindEntry("tree/a"));
        CZipMemFile out;
        // The reader reads the 70000 bytes through its own position.
        ASSERT_TRUE(reader.ExtractEntry(b, out));
        EXPECT_EQ(out.ToString(), std::string(70000, 'b'));
        reader.CloseArchive();
    }
    // After the reader closed, the source still answers from its directory.
    EXPECT_EQ(source.GetEntryHeader(b).GetFileName(), "tree/b");

    // Neither a source that is not open read-only on a file...
    CZipArchive closed, reader;
    // A closed source has nothing to share.
    EXPECT_FALSE(reader.OpenArchiveSharing(closed));
    CZipMemFile memory;
    CZipArchive inMemory;
    inMemory.OpenArchive(memory, CZipArchive::zipCreate);
    // A source in memory, open for writing, is refused as well.
    EXPECT_FALSE(reader.OpenArchiveSharing(inMemory));
    inMemory.CloseArchive();

    // ...nor another file that took the path since: its entries are not these.
    fs::rename(path, dir.path() / "moved.zip");
    fs::copy_file(dir.path() / "moved.zip", path);
    try {
        reader.OpenArchiveSharing(source);
        ADD_FAILURE() << "a replaced file was read through the old directory";
    } catch (const CZipException& e) {
        // The refusal is a thrown badZipFile, not a false result.
        EXPECT_EQ(e.GetCause(), CZipException::badZipFile);
    }
    // The failed attempt leaves the reader closed.
    EXPECT_TRUE(reader.IsClosed());
    source.CloseArchive();
}

TEST(ZipArchive, FinishedEntriesAnswerFromTheirRecordsWhileTheArchiveIsWritten)
{
    // A finished entry is kept only as its directory record: asked for by
    // index or by name while the next entry is still being written, it gives
    // the facts the closed archive shows.
    CZipMemFile mem;
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    ASSERT_TRUE(zip.SetArchivePassword("secret"));
    auto add = [&](const std::string& name, const std::string& data, bool close) {
        CZipFileHeader h;
        h.SetFileName(name);
        ASSERT_TRUE(zip.OpenEntryForWrite(h, 6));
        ASSERT_TRUE(zip.WriteEntry(data.data(), static_cast<std::uint32_t>(data.size())));
        if (close) {
            ASSERT_TRUE(zip.CloseEntryAfterWrite());
        }
    };
    for (int i = 0; i < 3; ++i)
        add("dir/\xc3\xa9" + std::to_string(i), std::string(1000u * (i + 1), static_cast<char>('a' + i)), true);
    // "last" stays open for writing while the finished entries are asked about.
    add("last", "still open", false);
    std::vector<CZipFileHeader> seen;
    for (int i = 0; i < 3; ++i)
        seen.push_back(Info(zip, i));
    EXPECT_EQ(zip.FindEntry("dir/\xc3\xa9" "1"), 1);
    // The entry still being written is found by name too, at index 3.
    EXPECT_EQ(zip.FindEntry("last"), 3);
    ASSERT_TRUE(zip.CloseEntryAfterWrite());
    // Once closed, the last entry answers by index as well.
    EXPECT_EQ(Info(zip, 3).GetFileName(), "last");
    zip.CloseArchive();

    CZipArchive again;
    again.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(again.SetArchivePassword("secret"));
    ASSERT_EQ(again.GetEntryCount(), 4);
    for (int i = 0; i < 3; ++i) {
        const CZipFileHeader read = Info(again, i);
        EXPECT_EQ(seen[i].GetFileName(), "dir/\xc3\xa9" + std::to_string(i));
        EXPECT_EQ(seen[i].GetFileName(), read.GetFileName());
        EXPECT_EQ(seen[i].m_uUncomprSize, 1000u * (i + 1));
        // Sizes, CRC and offset seen during writing equal those read from the closed archive.
        EXPECT_EQ(seen[i].m_uComprSize, read.m_uComprSize);
        EXPECT_EQ(seen[i].m_uCrc32, read.m_uCrc32);
        EXPECT_EQ(seen[i].m_uOffset, read.m_uOffset);
        EXPECT_TRUE(seen[i].IsEncrypted());
        // Each entry decrypts and checks with the password.
        EXPECT_TRUE(again.TestEntry(i));
    }
}
