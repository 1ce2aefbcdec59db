// Records, the end record search, names, times, attributes, memory files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "zip/ClassicFixture.h"
#include "zip/ZipCodec.h"
#include "zip/ZipBytes.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// A small archive made by us, in memory: entries "a" and "b".
std::string SmallArchive(const std::string& comment = {})
{
    // Entry data is "content of a" and "content of b", each deflated at level 6. There is no
    // comment unless one is given, so the end record is then the last 22 bytes.
    CZipMemFile mem;
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    for (const char* name : {"a", "b"}) {
        CZipFileHeader h;
        h.SetFileName(name);
        EXPECT_TRUE(zip.OpenEntryForWrite(h, 6));
        const std::string data = std::string("content of ") + name;
        EXPECT_TRUE(zip.WriteEntry(data.data(), static_cast<std::uint32_t>(data.size())));
        EXPECT_TRUE(zip.CloseEntryAfterWrite());
    }
    if (!comment.empty()) {
        EXPECT_TRUE(zip.SetGlobalComment(comment));
    }
    zip.CloseArchive();
    return mem.ToString();
}

// Opens a copy of bytes read-only and tests every entry. Returns 0 if all succeed, otherwise the
// cause of the first CZipException; count receives the entry count read from the end record.
int OpenCode(const std::string& bytes, int* count = nullptr)
{
    std::string copy = bytes;
    CZipMemFile mem(copy.data(), static_cast<std::uint32_t>(copy.size()));
    CZipArchive zip;
    try {
        zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
        if (count)
            *count = zip.GetEntryCount();
        for (int i = 0; i < zip.GetEntryCount(); ++i)
            zip.TestEntry(i);
        zip.CloseArchive();
        return 0;
    } catch (const CZipException& e) {
        return e.m_iCause;
    }
}

}  // namespace

// The end record is searched from the file's end backwards, over at most the 22-byte record plus
// the largest 16-bit comment.
TEST(ZipFormat, EndRecordSearch)
{
    // Largest comment is found; the rearmost signature wins; too far is 116.
    const std::string big(65535, 'c');
    int count = 0;
    EXPECT_EQ(OpenCode(SmallArchive(big), &count), 0);
    EXPECT_EQ(count, 2);

    // "PK\x05\x06" plus 18 zero bytes forms a complete 22-byte end record with zero entries, size
    // and offset. It is embedded in the comment, closer to the file's end than the real one.
    std::string fake = "xxPK\x05\x06";
    fake += std::string(18, '\0');
    fake += "yy";
    std::string withFake = SmallArchive(fake);
    // The fake record in the comment claims no entries: it is the one taken.
    EXPECT_EQ(OpenCode(withFake, &count), 0);
    EXPECT_EQ(count, 0);

    std::string far = SmallArchive();
    // 65558 zero bytes is one more than 65535 + 22. The real signature is now beyond the search
    // range, so the result is 116, the same as for an empty file.
    far += std::string(65558, '\0');
    EXPECT_EQ(OpenCode(far), 116);
    EXPECT_EQ(OpenCode(""), 116);
    // A signature with no room for the rest of the record counts as damage (101), not as a missing
    // directory.
    EXPECT_EQ(OpenCode("PK\x05\x06"), 101);
}

TEST(ZipFormat, StubBeforeTheDataAndAppendingRelativeOffsets)
{
    TempDir dir;
    const fs::path archive = dir.path() / "stub.zip";
    // 1000 bytes of 'S' sit before the ZIP data. Opening must find the records anyway, and the
    // added file "c" must be appended after the existing entries.
    WriteAll(archive, std::string(1000, 'S') + SmallArchive());
    WriteAll(dir / "c", "third");
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpen);
        EXPECT_TRUE(zip.TestEntry(1));
        ASSERT_TRUE(zip.AddFile((dir / "c").string(), 6, false));
        zip.CloseArchive();
    }
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(zip.GetEntryCount(), 3);
    CZipFileHeader h;
    ASSERT_TRUE(zip.GetEntryInfo(h, 0));
    // Entry 0 starts at file byte 1000, but its stored offset is 0, so offsets count from the
    // start of the ZIP data.
    EXPECT_EQ(h.m_uOffset, 0u) << "offsets are relative to the ZIP data";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(zip.TestEntry(i));
    // unzip warns about the stub (status 1) but finds no error.
    std::string out;
    // unzip exits with 1 for warnings, such as the extra leading bytes, and 0 for none, so up to 1
    // is accepted as long as it reports no errors.
    EXPECT_LE(Shell("unzip -t " + Quote(archive.string()), &out), 1) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
}

TEST(ZipFormat, DamagedDirectoriesAre101)
{
    const std::string good = SmallArchive();
    // SmallArchive has no comment, so the end record is exactly the last 22 bytes. Its directory
    // size is at +12 and its directory offset at +16.
    const std::size_t end = good.size() - 22;
    // Entries claimed with a zero-size directory.
    std::string bad = good;
    ZipBytes::Put32(bad.data() + end + 12, 0);
    EXPECT_EQ(OpenCode(bad), 101);
    // Wrong central signature.
    bad = good;
    const std::uint32_t cd = ZipBytes::Get32(good.data() + end + 16);
    bad[cd] = 'X';
    EXPECT_EQ(OpenCode(bad), 101);
    // Two entries at the same place.
    bad = good;
    // A central record is 46 fixed bytes plus the name. Both names are one byte, so the second
    // record starts at cd + 47, and +42 is its local-header offset.
    const std::uint32_t second = cd + 46 + 1;
    ZipBytes::Put32(bad.data() + second + 42, 0);
    EXPECT_EQ(OpenCode(bad), 101);
    // Method 12 in both records.
    bad = good;
    // The method is set in the local header (+8) and the central record (+10), so both agree. The
    // open still yields 101 for it.
    ZipBytes::Put16(bad.data() + 8, 12);
    ZipBytes::Put16(bad.data() + cd + 10, 12);
    EXPECT_EQ(OpenCode(bad), 101);
    // A flipped data byte: CRC or inflate error.
    bad = good;
    // The local header is 30 bytes and the name "a" one more, so byte 31 is the first data byte of
    // "a". Depending on how inflate reacts, the damage shows as a CRC mismatch (102) or a zlib
    // data error (504).
    bad[31] = static_cast<char>(bad[31] ^ 0x55);
    const int code = OpenCode(bad);
    EXPECT_TRUE(code == 102 || code == 504) << code;
}

TEST(ZipFormat, EntriesAreIndexedInFileOrder)
{
    std::string bytes = SmallArchive();
    const std::size_t end = bytes.size() - 22;
    const std::uint32_t cd = ZipBytes::Get32(bytes.data() + end + 16);
    // Swap the two 47-byte central records.
    const std::string first = bytes.substr(cd, 47), second = bytes.substr(cd + 47, 47);
    bytes.replace(cd, 47, second);
    bytes.replace(cd + 47, 47, first);
    CZipMemFile mem(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
    CZipFileHeader h;
    // After the swap, the directory lists "b" first. Index 0 is still "a", so entries are ordered
    // by where their data lies in the file, not by directory order.
    ASSERT_TRUE(zip.GetEntryInfo(h, 0));
    EXPECT_EQ(h.GetFileName(), "a");
    EXPECT_EQ(zip.FindEntry("b"), 1);
    // With the flag false, "B" matches "b" regardless of case. With true, case counts and nothing
    // is found.
    EXPECT_EQ(zip.FindEntry("B", false), 1);
    EXPECT_EQ(zip.FindEntry("B", true), -1);
    EXPECT_TRUE(zip.TestEntry(1));
}

TEST(ZipFormat, TimeAndAttributeConversions)
{
    CZipFileHeader h;
    std::tm t{};
    // mktime works in local time, and isdst -1 lets it choose summer time itself, so the stored
    // local clock reads exactly 13:45:31.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 17;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 31;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    h.SetTime(when);
    // DOS date: day + 32 × month (June is 6, while tm_mon is 0-based) + 512 × (year − 1980), here
    // 44.
    EXPECT_EQ(h.m_uModDate, 17 + 32 * 6 + 512 * 44);
    // DOS time: 2048 × hour + 32 × minute + seconds / 2. 31 seconds gives 15, which is why GetTime
    // comes back one second early.
    EXPECT_EQ(h.m_uModTime, 2048 * 13 + 32 * 45 + 15);
    EXPECT_EQ(h.GetTime(), when - 1) << "two-second resolution";

    struct Case {
        int system;
        std::uint32_t external;
        const char* name;
        bool folder;
    };
    // Host 3 keeps a Unix mode in the high 16 bits; hosts 0 and 7 use the DOS folder bit 0x10. A
    // trailing slash marks a folder even with no attribute bits, and host 19 decides by the slash
    // alone.
    const Case cases[] = {
        {3, 0x81A40000u, "f", false},
        {3, 0x41ED0000u, "d", true},
        {0, 0x10u, "d", true},
        {0, 0x0u, "d/", true},
        {0, 0x21u, "f", false},
        {7, 0x10u, "d", true},
        {19, 0u, "x/", true},
        {19, 0u, "x", false},
    };
    for (const Case& c : cases) {
        CZipFileHeader e;
        e.SetSystemCompatibility(c.system);
        e.SetRawFileName(c.name);
        e.m_uExternalAttr = c.external;
        EXPECT_EQ(e.IsFolder(), c.folder) << c.system << " " << c.name;
    }
    // Program form to Unix, from DOS bits alone.
    EXPECT_EQ(CZipFileHeader::ConvertAttributes(0x20, -1, 3), 0x81B40020u);
    EXPECT_EQ(CZipFileHeader::ConvertAttributes(0x10, -1, 3) >> 16, 0x41B4u);
    // Converting to host 5 with source 0 throws.
    EXPECT_THROW(CZipFileHeader::ConvertAttributes(0x20, 0, 5), CZipException);
    // Systems above 10 keep the value as it is, both ways.
    EXPECT_EQ(CZipFileHeader::ConvertAttributes(0x81A40021u, 3, 11), 0x81A40021u);
    EXPECT_EQ(CZipFileHeader::ConvertAttributes(0x21u, 30, 0), 0x21u);
    CZipFileHeader other;
    other.SetSystemCompatibility(11);
    other.SetNativeAttributes(0x81A40020u);
    EXPECT_EQ(other.m_uExternalAttr, 0x81A40020u);
}

// Only host 0 names are taken as code page 437 with backslash separators and converted to UTF-8
// with '/'. Host 3 names pass through untouched.
TEST(ZipFormat, NamesFromWindowsAndUtf8Flag)
{
    CZipFileHeader dos;
    dos.SetSystemCompatibility(0);
    dos.SetRawFileName("A\\B\x81.TXT");
    EXPECT_EQ(dos.GetFileName(), "A/B\xc3\xbc.TXT");
    CZipFileHeader unixName;
    unixName.SetSystemCompatibility(3);
    unixName.SetRawFileName("a\\b\x81");
    EXPECT_EQ(unixName.GetFileName(), "a\\b\x81") << "other hosts keep their bytes";
    // The flag only on names that are UTF-8 and not plain ASCII.
    const struct {
        const char* name;
        bool flag;
    } names[] = {
        {"plain", false},
        {"caf\xc3\xa9", true},
        {"\xf0\x9f\x94\x92 lock", true},
        {"caf\xe9", false},            // Latin-1
        {"\xff", false},               // never in UTF-8
        {"\xc3", false},               // cut short
        {"\xc0\xaf", false},           // overlong '/'
        {"\xed\xa0\x80", false},       // a surrogate
        {"\xf4\x90\x80\x80", false},   // above U+10FFFF
        {"a\x80" "b", false},          // stray continuation byte
    };
    // One header is reused for every name, so each SetFileName must also clear a flag set for the
    // previous name. GetFileName must return the bytes unchanged whether or not the flag is set.
    CZipFileHeader fresh;
    for (const auto& n : names) {
        fresh.SetFileName(n.name);
        EXPECT_EQ((fresh.m_uFlag & CZipFileHeader::flagUtf8) != 0, n.flag) << n.name;
        EXPECT_EQ(fresh.GetFileName(), n.name);
    }
}

TEST(ZipFormat, MemFileGrowth)
{
    // Writing at 10 after 3 bytes extends the length to 11. SetLength(2) then pulls the position
    // back to 2, so the read after SeekToBegin gets only those 2 bytes.
    CZipMemFile mem(1024);
    mem.Write("abc", 3);
    EXPECT_EQ(mem.GetLength(), 3u);
    mem.Seek(10, CZipAbstractFile::begin);
    mem.Write("z", 1);
    EXPECT_EQ(mem.GetLength(), 11u);
    mem.SetLength(2);
    EXPECT_EQ(mem.GetPosition(), 2u);
    char buf[8];
    mem.SeekToBegin();
    EXPECT_EQ(mem.Read(buf, 8), 2u);
    EXPECT_EQ(mem.Read(buf, 8), 0u);

    // A memory file made with 0 can't grow, and its first write throws 505, "Not enough memory".
    CZipMemFile fixed(0);
    try {
        fixed.Write("a", 1);
        ADD_FAILURE();
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, 505);
    }
}

TEST(ZipFormat, AutoBufferCopies)
{
    // With the second argument true, the 4 bytes start zeroed, as byte 3 shows.
    CZipAutoBuffer a(4, true);
    EXPECT_EQ(a.GetSize(), 4u);
    EXPECT_EQ(a.GetBuffer()[3], 0);
    a.GetBuffer()[0] = 'x';
    // The copy owns its own bytes: writing to b leaves a unchanged.
    CZipAutoBuffer b = a;
    b.GetBuffer()[0] = 'y';
    EXPECT_EQ(a.GetBuffer()[0], 'x');
    // Self-assignment through a reference must keep both the size and the data.
    const CZipAutoBuffer& self = a;
    a = self;
    EXPECT_EQ(a.GetSize(), 4u);
    // Release empties the buffer completely: size 0 and a null pointer.
    a.Release();
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetBuffer(), nullptr);
}

TEST(ZipFormat, ClassicArchiveIsByteForByteTheStoredFixture)
{
    // Archives that need none of the large-archive forms keep their exact
    // bytes: stored archives and peers depend on them. Level 1 deflate is the
    // fast codec's own choice of bytes: the comparison runs with zlib forced.
    if (ZipCodec::FastAvailable())
        GTEST_SKIP() << "checked in the run with TERVAX_ZIP_CODEC=zlib";
    EXPECT_EQ(BuildClassicArchive(), ReadAll(fs::path(TERVAX_ZIP_FIXTURES) / "classic.zip"));
}
