// The large-archive forms: written only when needed (or forced), read from
// every peer, damage in them reported as damage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "zip/ZipBytes.h"
#include "zip/ZipRecords.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// Used by the writer, by every peer tool and by our reader in the encrypted pass.
const char* kPassword = "Pw-7bit:secret";

// Whether the archive ends with the ZIP64 end record and locator (no comment).
bool HasZip64End(const std::string& bytes)
{
    // The classic end record is the last 22 bytes, the ZIP64 locator the 20 before it and the
    // ZIP64 end record the 56 before that, so the locator's signature sits 42 bytes from the end
    // and the record's 98; an archive comment would shift both.
    return bytes.size() >= 98 && ZipBytes::Get32(bytes.data() + bytes.size() - 42) == 0x07064b50u &&
           ZipBytes::Get32(bytes.data() + bytes.size() - 98) == 0x06064b50u;
}

// Opens the archive in memory and reads every entry; the CZipException code, or 0.
int ReadCode(std::string bytes, const std::string& password = {})
{
    // bytes is taken by value, so the memory file works on this call's own string.
    CZipMemFile mem(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CZipArchive zip;
    // A CZipException thrown while opening, setting the password or testing any entry ends the
    // lambda, and CauseOf turns it into its code.
    return CauseOf([&] {
        zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
        zip.SetArchivePassword(password);
        for (int i = 0; i < zip.GetEntryCount(); ++i)
            zip.TestEntry(i);
        zip.CloseArchive();
    });
}

// Entries "a" (stored) and "b" (deflated), every form forced to ZIP64.
std::string ForcedArchive()
{
    CZipMemFile mem;
    CZipArchive zip;
    // Called before OpenArchive, so every record of the new archive takes the large form.
    zip.SetForceZip64();
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    int level = 0;
    for (const char* name : {"a", "b"}) {
        CZipFileHeader h;
        h.SetFileName(name);
        EXPECT_TRUE(zip.OpenEntryForWrite(h, level));
        const std::string data = std::string("content of ") + name;
        EXPECT_TRUE(zip.WriteEntry(data.data(), static_cast<std::uint32_t>(data.size())));
        EXPECT_TRUE(zip.CloseEntryAfterWrite());
        // Only "a" is written at level 0; "b" uses level 6.
        level = 6;
    }
    zip.CloseArchive();
    return mem.ToString();
}

bool SeesZip64(CZipArchive& zip)
{
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        CZipFileHeader h;
        zip.GetEntryInfo(h, i);
        // An entry counts as ZIP64 when its header flag is set or it needs version 45 or more.
        if (h.m_bZip64 || h.m_uVersionNeeded >= 45)
            return true;
    }
    return false;
}

}  // namespace

TEST(Zip64, ForcedFormsPassEveryPeerAndReadBack)
{
    // Each pass writes into its own TempDir; the encrypted one is labelled as using data
    // descriptors.
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted (descriptors)" : "plain");
        TempDir dir;
        const fs::path tree = MakeSampleTree(dir.path() / "src");
        const fs::path archive = dir.path() / "ours.zip";
        {
            CZipArchive zip;
            zip.SetForceZip64();
            zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
            zip.SetBasePath(tree.parent_path().string());
            if (encrypt) {
                ASSERT_TRUE(zip.SetArchivePassword(kPassword));
            }
            AddTree(zip, tree, 6);
            zip.CloseArchive();
        }
        const std::string bytes = ReadAll(archive);
        ASSERT_TRUE(HasZip64End(bytes));
        // Offsets into the first local header: 4 is the version needed, 18 the compressed size
        // holding the 0xFFFFFFFF marker, and 30 + 5 the start of the extra field after the 30-byte
        // fixed part and the 5-byte name "tree/", where the ZIP64 field's id 0x0001 must be.
        EXPECT_EQ(ZipBytes::Get16(bytes.data() + 4), 45);                  // version needed
        EXPECT_EQ(ZipBytes::Get16(bytes.data() + 30 + 5), 0x0001);         // "tree/" then the ZIP64 field
        EXPECT_EQ(ZipBytes::Get32(bytes.data() + 18), 0xFFFFFFFFu);

        const std::string a = Quote(archive.string());
        // The plain pass passes an empty password, so one command line serves both passes.
        const std::string pw = Quote(encrypt ? kPassword : "");
        std::string out;
        EXPECT_EQ(Shell("unzip -t -P " + pw + " " + a, &out), 0) << out;
        EXPECT_EQ(Shell("7zz t -p" + pw + " " + a, &out), 0) << out;
        EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode());"
                        " sys.exit(1 if z.testzip() else 0)\" " + a + " " + pw, &out), 0) << out;
        // bsdtar is asked about the plain archive only.
        if (!encrypt) {
            EXPECT_EQ(Shell("bsdtar -tf " + a + " >/dev/null", &out), 0) << out;
        }
        const fs::path x1 = dir.path() / "7z";
        ASSERT_EQ(Shell("7zz x -p" + pw + " -o" + Quote(x1.string()) + " " + a + " >/dev/null", &out), 0) << out;
        // 7-Zip extracts to its own directory, and the tree there must match the source file for
        // file.
        EXPECT_EQ(CompareTrees(tree, x1 / "tree"), "");

        const fs::path x2 = dir.path() / "ours";
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        zip.SetArchivePassword(encrypt ? kPassword : "");
        for (int i = 0; i < zip.GetEntryCount(); ++i)
            EXPECT_TRUE(zip.ExtractEntry(i, x2.string(), true));
        zip.CloseArchive();
        EXPECT_EQ(CompareTrees(tree, x2 / "tree"), "");
    }
}

TEST(Zip64, PeerZip64ArchivesOpenAndExtract)
{
    // Written to a pipe, Python's archive has data descriptors (8-byte sizes here).
    const std::string py =
        "python3 -c \"import zipfile,os,sys\n"
        "with zipfile.ZipFile(open('peer.zip','wb') if sys.argv[1]=='file' else sys.stdout.buffer,'w') as z:\n"
        "  for r,ds,fs in os.walk('tree'):\n"
        "    ds.sort()\n"
        "    z.write(r)\n"
        "    for f in sorted(fs):\n"
        "      p=os.path.join(r,f)\n"
        "      if os.path.islink(p): continue\n"
        "      i=zipfile.ZipInfo.from_file(p)\n"
        "      i.compress_type=zipfile.ZIP_DEFLATED\n"
        "      with open(p,'rb') as s, z.open(i,'w',force_zip64=True) as d: d.write(s.read())\n"
        "\" ";
    // Three peer writers: zip with -fz, Python with force_zip64 into a file, and Python into a
    // pipe, which yields data descriptors.
    const std::pair<const char*, std::string> cases[] = {
        {"zip -fz", "zip -q -r -y -fz peer.zip tree"},
        {"python force_zip64", py + "file"},
        {"python force_zip64 streamed", py + "pipe | cat > peer.zip"},
    };
    for (const auto& [label, command] : cases) {
        SCOPED_TRACE(label);
        TempDir dir;
        const fs::path tree = MakeSampleTree(dir.path());
        std::string out;
        ASSERT_EQ(Shell("cd " + Quote(dir.str()) + " && " + command, &out), 0) << out;
        CZipArchive zip;
        ASSERT_EQ(CauseOf([&] { zip.OpenArchive((dir.path() / "peer.zip").string(), CZipArchive::zipOpenReadOnly); }), 0);
        EXPECT_TRUE(SeesZip64(zip));
        const fs::path x = dir.path() / "x";
        for (int i = 0; i < zip.GetEntryCount(); ++i) {
            EXPECT_EQ(CauseOf([&] {
                          zip.TestEntry(i);
                          zip.ExtractEntry(i, x.string(), true);
                      }),
                      0)
                << i;
        }
        zip.CloseArchive();
        // Only zip -y stores the symbolic link; the Python script skips links, so for its archives
        // the link is removed from the source before the trees are compared.
        if (fs::is_symlink(tree / "link") && std::string(label) != "zip -fz")
            fs::remove(tree / "link");  // stored by zip -y only
        EXPECT_EQ(CompareTrees(tree, x / "tree"), "");
    }
}

TEST(Zip64, DamagedZip64ValuesAreDamage)
{
    const std::string good = ForcedArchive();
    ASSERT_TRUE(HasZip64End(good));
    ASSERT_EQ(ReadCode(good), 0);
    // The ZIP64 end record starts 22 + 20 + 56 bytes from the end; its 8-byte field at offset 48
    // gives where the central directory starts.
    const std::size_t record = good.size() - 22 - 20 - 56;
    const std::size_t locator = good.size() - 22 - 20;
    const std::size_t central = ZipBytes::Get64(good.data() + record + 48);
    // The first central header has a 46-byte fixed part and the 1-byte name "a", so its extra
    // field starts right after, and the ASSERT checks that it is the ZIP64 field.
    const std::size_t centralExtra = central + 46 + 1;  // after the name "a"
    ASSERT_EQ(ZipBytes::Get16(good.data() + centralExtra), 0x0001);

    struct Case {
        const char* label;
        std::size_t at;
        std::uint64_t value;
        int width;
    };
    // Each row overwrites one field: the locator's record offset at +8, the record's signature,
    // its own size at +4, its entry count at +32, directory size at +40 and offset at +48, the id,
    // length and first value of the first entry's ZIP64 field, and the local header offset at +42
    // of the central header.
    const Case cases[] = {
        {"locator points past the end", locator + 8, 1ull << 40, 8},
        {"locator points inside the data", locator + 8, 3, 8},
        {"record signature broken", record, 0x06064b51u, 4},
        {"record size below its fixed part", record + 4, 40, 8},
        {"record size past the locator", record + 4, 400, 8},
        {"entry count beyond what the directory holds", record + 32, 1ull << 40, 8},
        {"directory size past the record", record + 40, 1ull << 33, 8},
        {"directory offset past the record", record + 48, 1ull << 33, 8},
        {"ZIP64 field missing while the sizes hold markers", centralExtra, 0x0002, 2},
        {"ZIP64 field shorter than its values", centralExtra + 2, 8, 2},
        {"central size disagrees with the local one", centralExtra + 4, 13, 8},
        {"local header offset past the end", central + 42, 0x7FFFFFF0u, 4},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        char v[8];
        // Put64 writes little-endian, so its first width bytes hold value in a field of that
        // width.
        ZipBytes::Put64(v, c.value);
        bad.replace(c.at, static_cast<std::size_t>(c.width), v, static_cast<std::size_t>(c.width));
        // Every damaged copy must fail with the one code 101, where the good archive gave 0.
        EXPECT_EQ(ReadCode(bad), 101) << c.label;
    }
}

// One stored entry "f" as several libraries write it: a ZIP64 local header
// (markers, zero sizes in its field), then a data descriptor whose sizes
// are `wide` (8 bytes) or 4 bytes, stating `described` as the size; the
// central directory is classic.
std::string DescriptorArchive(const std::string& data, bool wide, std::uint32_t described)
{
    // The CRC of data, written into the descriptor and the central header but not the local
    // header.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                      static_cast<uInt>(data.size())));
    auto put16 = [](std::string& out, std::uint16_t v) { char b[2]; ZipBytes::Put16(b, v); out.append(b, 2); };
    auto put32 = [](std::string& out, std::uint32_t v) { char b[4]; ZipBytes::Put32(b, v); out.append(b, 4); };
    auto put64 = [](std::string& out, std::uint64_t v) { char b[8]; ZipBytes::Put64(b, v); out.append(b, 8); };
    std::string zip;
    // Local header: version 45, flags 8 (data descriptor follows), method 0 (stored), time 0, date
    // 0x21, then a zero CRC and both 32-bit sizes set to the 0xFFFFFFFF marker.
    put32(zip, 0x04034b50u);
    for (std::uint16_t v : {45, 8, 0, 0, 0x21})
        put16(zip, v);
    for (std::uint32_t v : {0u, 0xFFFFFFFFu, 0xFFFFFFFFu})
        put32(zip, v);
    // Name length 1 and extra length 20: a 4-byte field header, id 1 and size 16, then two 8-byte
    // sizes, both 0.
    put16(zip, 1);
    put16(zip, 20);
    zip += "f";
    put16(zip, 1);
    put16(zip, 16);
    put64(zip, 0);
    put64(zip, 0);
    zip += data;
    // The descriptor: signature, CRC, then compressed and uncompressed sizes of 8 or 4 bytes each,
    // both stating described.
    put32(zip, 0x08074b50u);
    put32(zip, crc);
    if (wide) {
        put64(zip, described);
        put64(zip, described);
    } else {
        put32(zip, described);
        put32(zip, described);
    }
    // Where the central directory begins; its size is taken from here up to the end record.
    const auto central = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014b50u);
    // The central header is classic: real 32-bit sizes, no extra field, and local header offset 0.
    for (std::uint16_t v : {0x031e, 45, 8, 0, 0, 0x21})
        put16(zip, v);
    put32(zip, crc);
    put32(zip, static_cast<std::uint32_t>(data.size()));
    put32(zip, static_cast<std::uint32_t>(data.size()));
    for (std::uint16_t v : {1, 0, 0, 0, 0})
        put16(zip, v);
    put32(zip, 0x81A40000u);
    put32(zip, 0);
    zip += "f";
    const auto centralSize = static_cast<std::uint32_t>(zip.size()) - central;
    // End record: disk numbers 0, one entry on this disk and in all, then the directory's size and
    // offset and a zero-length comment.
    put32(zip, 0x06054b50u);
    for (std::uint16_t v : {0, 0, 1, 1})
        put16(zip, v);
    put32(zip, centralSize);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}

TEST(Zip64, Zip64LocalHeadersWithEitherDescriptorSizeOpenWhenTheSizesAgree)
{
    const std::string data = "descriptor sizes of either width";
    const auto size = static_cast<std::uint32_t>(data.size());
    // Either width opens when the described size equals the real one; one byte less in the narrow
    // form or one more in the wide form is damage.
    EXPECT_EQ(ReadCode(DescriptorArchive(data, true, size)), 0);
    EXPECT_EQ(ReadCode(DescriptorArchive(data, false, size)), 0);
    EXPECT_EQ(ReadCode(DescriptorArchive(data, false, size - 1)), 101);
    EXPECT_EQ(ReadCode(DescriptorArchive(data, true, size + 1)), 101);

    // The peers read the narrow form too, and so do we, to the byte.
    TempDir dir;
    // The narrow form is also tested with unzip and Python, and our extraction must give the data
    // byte for byte.
    WriteAll(dir.path() / "narrow.zip", DescriptorArchive(data, false, size));
    const std::string a = Quote((dir.path() / "narrow.zip").string());
    std::string out;
    EXPECT_EQ(Shell("unzip -t " + a, &out), 0) << out;
    EXPECT_EQ(Shell("python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" " + a,
                        &out), 0) << out;
    CZipArchive zip;
    zip.OpenArchive((dir.path() / "narrow.zip").string(), CZipArchive::zipOpenReadOnly);
    CZipMemFile mem;
    ASSERT_TRUE(zip.ExtractEntry(0, mem));
    EXPECT_EQ(mem.ToString(), data);
    zip.CloseArchive();
}

TEST(Zip64, VolumesKeepTheClassicLimitsWithAClearMessage)
{
    TempDir dir;
    const fs::path huge = dir.path() / "huge";
    WriteAll(huge, "");
    // resize_file makes a 2^32-byte file without writing its data.
    fs::resize_file(huge, 0x100000000ull);  // sparse
    CZipArchive zip;
    // A spanning archive with volumes of 1 << 20 bytes.
    zip.OpenArchive((dir.path() / "v.zip").string(), CZipArchive::zipCreateSpan, 1 << 20);
    try {
        // AddFile must throw tooLarge with this message and leave the archive without an entry.
        zip.AddFile(huge.string(), 6, false);
        ADD_FAILURE() << "added";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, CZipException::tooLarge);
        EXPECT_EQ(e.GetErrorDescription(), "The file or the archive would exceed the 4 GiB limit of a multi-volume archive");
    }
    EXPECT_EQ(zip.GetEntryCount(), 0);
    CZipFileHeader h;
    h.SetFileName("stream");
    // A size hint of 2^32 bytes is refused up front with the same code, before any data is
    // written.
    EXPECT_EQ(CauseOf([&] { zip.OpenEntryForWrite(h, 6, nullptr, 0x100000000ull); }), CZipException::tooLarge);
    zip.CloseArchive();
}

TEST(Zip64Large, SeventyThousandEntriesBothWays)
{
    TempDir dir;
    const fs::path tree = dir.path() / "many";
    for (int d = 0; d < 70; ++d) {
        const fs::path sub = tree / ("d" + std::to_string(d));
        fs::create_directories(sub);
        for (int f = 0; f < 1000; ++f)
            WriteAll(sub / std::to_string(f), std::to_string(d * 1000 + f));
    }
    // One entry for "many/", 70 for its folders and 70,000 for the files, past the 0xFFFF a
    // classic count can hold.
    const int entries = 1 + 70 + 70000;

    // Ours, checked by the peers.
    const fs::path archive = dir.path() / "ours.zip";
    {
        CZipArchive zip;
        zip.SetBufferSizes(1500000, 65536, 32768);
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        zip.SetBasePath(dir.str());
        AddTree(zip, tree, 6);
        zip.CloseArchive();
    }
    const std::string bytes = ReadAll(archive);
    ASSERT_TRUE(HasZip64End(bytes));
    // The classic end record's total entry count sits 12 bytes from the end, offset 10 of the
    // 22-byte record, and must hold the 0xFFFF marker.
    EXPECT_EQ(ZipBytes::Get16(bytes.data() + bytes.size() - 12), 0xFFFF);  // the classic count holds the marker
    const std::string a = Quote(archive.string());
    std::string out;
    EXPECT_EQ(Shell("unzip -tqq " + a, &out), 0) << out;
    EXPECT_EQ(Shell("7zz t " + a + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]);"
                    " sys.exit(1 if z.testzip() or len(z.namelist())!=int(sys.argv[2]) else 0)\" " + a + " " +
                        std::to_string(entries), &out), 0) << out;
    // bsdtar lists one line per entry, so the line count must equal entries.
    EXPECT_EQ(Shell("bsdtar -tf " + a + " | wc -l | grep -qx " + std::to_string(entries), &out), 0) << out;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        ASSERT_EQ(zip.GetEntryCount(), entries);
        // The last file's index lies past 0xFFFF, and its content must be its number, 69 * 1000 +
        // 999.
        const int last = zip.FindEntry("many/d69/999");
        ASSERT_GT(last, 0xFFFF);
        CZipMemFile target;
        ASSERT_TRUE(zip.ExtractEntry(last, target));
        EXPECT_EQ(target.ToString(), "69999");
    }

    // 7-Zip's, read by ours.
    const fs::path peer = dir.path() / "peer.zip";
    ASSERT_EQ(Shell("cd " + Quote(dir.str()) + " && 7zz a -tzip " + Quote(peer.string()) + " many >/dev/null", &out), 0)
        << out;
    CZipArchive zip;
    zip.OpenArchive(peer.string(), CZipArchive::zipOpenReadOnly);
    // 7-Zip's archive of the same tree must give the same count, and every entry must pass
    // TestEntry.
    ASSERT_EQ(zip.GetEntryCount(), entries);
    for (int i = 0; i < zip.GetEntryCount(); ++i)
        ASSERT_TRUE(zip.TestEntry(i)) << i;
}

TEST(Zip64, ASizeHintAtTheThresholdReservesRoomInTheLocalHeader)
{
    // The local header cannot grow once the data follows it: a size that
    // may end up past 4 GiB gets the 8-byte sizes from the start.
    const std::pair<std::uint64_t, bool> cases[] = {
        {0, false},
        {ZipRecords::kZip64Threshold - 1, false},
        {ZipRecords::kZip64Threshold, true},
        {5ull << 30, true},
    };
    // Hints below ZipRecords::kZip64Threshold keep the header classic; at the threshold and above
    // it gets version 45 and a 20-byte extra field.
    for (const auto& [hint, zip64] : cases) {
        CZipMemFile mem;
        {
            CZipArchive zip;
            zip.OpenArchive(mem, CZipArchive::zipCreate);
            CZipFileHeader h;
            h.SetFileName("f");
            ASSERT_TRUE(zip.OpenEntryForWrite(h, 6, nullptr, hint));
            ASSERT_TRUE(zip.WriteEntry("data", 4));
            ASSERT_TRUE(zip.CloseEntryAfterWrite());
            zip.CloseArchive();
        }
        const std::string bytes = mem.ToString();
        EXPECT_EQ(ZipBytes::Get16(bytes.data() + 4), zip64 ? 45 : 20) << hint;
        EXPECT_EQ(ZipBytes::Get16(bytes.data() + 28), zip64 ? 20 : 0) << hint;  // the local extra field
        // Four bytes of data need no ZIP64 directory, whatever the hint.
        EXPECT_FALSE(HasZip64End(bytes)) << hint;                                 // the directory needs none
        EXPECT_EQ(ReadCode(bytes), 0) << hint;
    }
}

TEST(Zip64Large, EntriesAndOffsetsPastFourGibibytes)
{
    // Stored, so the archive itself passes 4 GiB: the last entry's header
    // and the directory lie past it. The source is sparse.
    TempDir dir;
    const fs::path tree = dir.path() / "t";
    fs::create_directories(tree);
    // 9/2 GiB, 4,831,838,208 bytes, so this entry alone passes 2^32.
    const std::uint64_t hugeSize = (9ull << 30) / 2;
    WriteAll(tree / "a-huge", "");
    fs::resize_file(tree / "a-huge", hugeSize);
    WriteAll(tree / "b-after", "the entry past four gibibytes");
    const fs::path archive = dir.path() / "big.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        zip.SetBasePath(dir.str());
        // Level 0 stores the data, so the archive grows by its full size and b-after's header
        // lands past 4 GiB.
        AddTree(zip, tree, 0);
        zip.CloseArchive();
    }
    ASSERT_GT(fs::file_size(archive), 1ull << 32);
    const std::string a = Quote(archive.string());
    std::string out;
    EXPECT_EQ(Shell("unzip -tqq " + a, &out), 0) << out;
    EXPECT_EQ(Shell("7zz t " + a + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(Shell("bsdtar -tf " + a + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); i=z.getinfo('t/b-after')\n"
                    "assert i.header_offset>2**32 and z.getinfo('t/a-huge').file_size==int(sys.argv[2])\n"
                    "assert z.read(i)==b'the entry past four gibibytes'\" " + a + " " + std::to_string(hugeSize), &out),
              0)
        << out;

    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    // Three entries, t/ and the two files, with a-huge at index 1 and b-after at index 2.
    ASSERT_EQ(zip.GetEntryCount(), 3);
    CZipFileHeader h;
    ASSERT_TRUE(zip.GetEntryInfo(h, 1));
    EXPECT_EQ(h.m_uUncomprSize, hugeSize);
    ASSERT_TRUE(zip.GetEntryInfo(h, 2));
    EXPECT_GT(h.m_uOffset, 1ull << 32);
    CZipMemFile target;
    ASSERT_TRUE(zip.ExtractEntry(2, target));
    EXPECT_EQ(target.ToString(), "the entry past four gibibytes");
}
