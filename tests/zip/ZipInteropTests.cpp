// What we write must pass the usual tools, and what they write must open
// with ours.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// The password is ASCII only, so every peer derives the same key bytes from it.
const char* kPassword = "Pw-7bit:secret";

// Creates dir/ours.zip from tree. The base path is the tree's parent, so every stored name starts
// with the tree's folder name ("tree/"). When encrypt is set, the password is in place before any
// entry, so every entry is encrypted.
fs::path WriteOurs(const fs::path& dir, const fs::path& tree, bool encrypt, int level = 1)
{
    const fs::path archive = dir / "ours.zip";
    CZipArchive zip;
    zip.SetBufferSizes(1500000, 65536, 32768);
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    zip.SetBasePath(tree.parent_path().string());
    if (encrypt) {
        EXPECT_TRUE(zip.SetArchivePassword(kPassword));
    }
    AddTree(zip, tree, level);
    zip.CloseArchive();
    return archive;
}

}  // namespace

TEST(ZipInterop, OurEncryptedArchivePassesEveryPeer)
{
    TempDir dir;
    const fs::path tree = MakeSampleTree(dir.path() / "src");
    // Level 1 deflate with the password set on every entry.
    const fs::path archive = WriteOurs(dir.path(), tree, true);
    const std::string a = Quote(archive.string());
    const std::string pw = Quote(kPassword);

    std::string out;
    // unzip, 7zz and Python's zipfile each test every entry's CRC with the password. Each must
    // exit with 0, and Python exits with 1 if testzip names a bad entry.
    EXPECT_EQ(Shell("unzip -t -P " + pw + " " + a, &out), 0) << out;
    EXPECT_EQ(Shell("7zz t -p" + pw + " " + a, &out), 0) << out;
    EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode());"
                  " sys.exit(1 if z.testzip() else 0)\" " + a + " " + pw, &out), 0) << out;

    // unzip restores names, folders, bytes, links and permissions as they were.
    const fs::path x1 = dir.path() / "unzip";
    // CompareTrees returns an empty string when names, folders, contents, links and permissions
    // all match, and otherwise a description of the first difference.
    ASSERT_EQ(Shell("unzip -q -P " + pw + " " + a + " -d " + Quote(x1.string()), &out), 0) << out;
    EXPECT_EQ(CompareTrees(tree, x1 / "tree"), "");
    const fs::path x2 = dir.path() / "7z";
    ASSERT_EQ(Shell("7zz x -p" + pw + " -o" + Quote(x2.string()) + " " + a + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(CompareTrees(tree, x2 / "tree"), "");

    // And ours reads it back the same way.
    const fs::path x3 = dir.path() / "ours";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.SetArchivePassword(kPassword));
    // Every entry is both tested and extracted, so the decrypted CRC and the files on disk are
    // both checked.
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        EXPECT_TRUE(zip.TestEntry(i));
        EXPECT_TRUE(zip.ExtractEntry(i, x3.string(), true));
    }
    EXPECT_EQ(CompareTrees(tree, x3 / "tree"), "");
}

TEST(ZipInterop, NamesThatAreNotUtf8PassEveryPeerAndComeBackByteForByte)
{
    TempDir dir;
    const fs::path tree = dir.path() / "src" / "tree";
    // "caf\xe9" and "na\xefve" are Latin-1, "\xff" never occurs in UTF-8, and "caf\xc3\xa9" is
    // valid UTF-8. Only that last name should carry the UTF-8 flag.
    fs::create_directories(tree / "caf\xe9");
    WriteAll(tree / "caf\xe9" / "na\xefve.txt", "latin-1 names\n");
    WriteAll(tree / "\xff", "a stray byte\n");
    WriteAll(tree / "caf\xc3\xa9.txt", "a utf-8 name\n");
    WriteAll(tree / "plain.txt", "ascii\n");
    const fs::path archive = WriteOurs(dir.path(), tree, true);
    const std::string a = Quote(archive.string());
    const std::string pw = Quote(kPassword);

    // Python opens it, sees the flag only on the UTF-8 name and, reading the
    // others as code page 437 the way it must, gets their raw bytes back.
    std::string out;
    // For each entry, Python prints the flag bit (bit 11, 0x800) and the hex of the raw name.
    // Unflagged names are encoded back through code page 437, which restores the exact stored
    // bytes. Output is sorted so order does not matter.
    ASSERT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode());"
                    " assert z.testzip() is None;"
                    " [print(i.flag_bits >> 11 & 1, (i.filename.encode() if i.flag_bits & 0x800 else i.filename.encode('cp437')).hex())"
                    " for i in z.infolist()]\" " + a + " " + pw + " | sort", &out), 0) << out;
    // Lower-case hex, two digits per byte, to match Python's bytes.hex().
    auto hex = [](const std::string& bytes) {
        std::string h;
        for (unsigned char c : bytes) {
            const char* digits = "0123456789abcdef";
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        return h;
    };
    // Six entries: the "tree/" and "tree/caf\xe9/" folders plus four files. Only the UTF-8 name
    // has the flag set to 1.
    std::vector<std::string> expected = {
        "0 " + hex("tree/"), "0 " + hex("tree/caf\xe9/"), "0 " + hex("tree/caf\xe9/na\xefve.txt"),
        "0 " + hex("tree/\xff"), "1 " + hex("tree/caf\xc3\xa9.txt"), "0 " + hex("tree/plain.txt"),
    };
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const auto& e : expected)
        joined += e + "\n";
    EXPECT_EQ(out, joined);

    // unzip and 7zz test it; bsdtar lists every entry, none skipped; bsdtar,
    // 7zz and ours restore every name byte for byte.
    EXPECT_EQ(Shell("unzip -t -P " + pw + " " + a, &out), 0) << out;
    EXPECT_EQ(Shell("7zz t -p" + pw + " " + a, &out), 0) << out;
    // bsdtar must list all six entries and skip none, even though most names are not UTF-8.
    EXPECT_EQ(Shell("bsdtar -tf " + a + " | wc -l", &out), 0) << out;
    EXPECT_EQ(out, "6\n");
    const fs::path xb = dir.path() / "bsdtar";
    fs::create_directories(xb);
    // bsdtar extracts in the current folder, hence the cd into xb first.
    ASSERT_EQ(Shell("cd " + Quote(xb.string()) + " && bsdtar -x --passphrase " + pw + " -f " + a, &out), 0) << out;
    EXPECT_EQ(CompareTrees(tree, xb / "tree"), "");
    const fs::path x7 = dir.path() / "7z";
    ASSERT_EQ(Shell("7zz x -p" + pw + " -o" + Quote(x7.string()) + " " + a + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(CompareTrees(tree, x7 / "tree"), "");

    const fs::path xo = dir.path() / "ours";
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.SetArchivePassword(kPassword));
    for (int i = 0; i < zip.GetEntryCount(); ++i)
        EXPECT_TRUE(zip.ExtractEntry(i, xo.string(), true));
    EXPECT_EQ(CompareTrees(tree, xo / "tree"), "");
}

TEST(ZipInterop, UnencryptedStoredAndDeflatedPassPeers)
{
    // Level 0 stores the data, while 6 and 9 deflate it. Each level gets a fresh tree and folder,
    // with no password.
    for (int level : {0, 6, 9}) {
        TempDir dir;
        const fs::path tree = MakeSampleTree(dir.path() / "src");
        const fs::path archive = WriteOurs(dir.path(), tree, false, level);
        std::string out;
        EXPECT_EQ(Shell("unzip -t " + Quote(archive.string()), &out), 0) << level << out;
        EXPECT_EQ(Shell("bsdtar -tf " + Quote(archive.string()) + " >/dev/null", &out), 0) << out;
        const fs::path x = dir.path() / "x";
        fs::create_directories(x);
        ASSERT_EQ(Shell("cd " + Quote(x.string()) + " && bsdtar -xf " + Quote(archive.string()), &out), 0) << out;
        EXPECT_EQ(CompareTrees(tree, x / "tree"), "") << level;
    }
}

TEST(ZipInterop, PeerArchivesOpenListAndExtract)
{
    // command runs in the folder holding "tree" and must leave peer.zip there. encrypted tells
    // whether "pw" has to be set before reading.
    struct Case {
        const char* label;
        std::string command;  // run in the folder that holds "tree"; writes peer.zip
        bool encrypted;
    };
    // Python walks the tree in sorted order, writing each folder and every non-link file. "tiny"
    // is stored and everything else deflated, and an archive comment is set too.
    const std::string py =
        "python3 -c \"import zipfile,os\n"
        "with zipfile.ZipFile('peer.zip','w') as z:\n"
        "  z.comment=b'an archive comment'\n"
        "  for r,ds,fs in os.walk('tree'):\n"
        "    ds.sort()\n"
        "    z.write(r)\n"
        "    for f in sorted(fs):\n"
        "      p=os.path.join(r,f)\n"
        "      if not os.path.islink(p): z.write(p, compress_type=zipfile.ZIP_DEFLATED if f!='tiny' else zipfile.ZIP_STORED)\n"
        "\"";
    const std::vector<Case> cases = {
        {"zip -e", "zip -q -r -y -e -P pw peer.zip tree", true},
        {"zip plain", "zip -q -r -y peer.zip tree", false},
        {"zip stored", "zip -q -r -y -Z store peer.zip tree", false},
        {"zip streamed (descriptors)", "rm tree/link && zip -q -r -P pw - tree | cat > peer.zip", true},
        {"zip with comment and stub", "zip -q -r -y -P pw peer.zip tree && echo comment | zip -q -z peer.zip && "
                                      "(head -c 1000 /dev/zero; cat peer.zip) > s.zip && mv s.zip peer.zip",
         true},
        {"7zz ZipCrypto", "7zz a -tzip -snl -mem=ZipCrypto -ppw peer.zip tree >/dev/null", true},
        {"7zz plain", "7zz a -tzip -snl peer.zip tree >/dev/null", false},
        {"bsdtar", "bsdtar -a -cf peer.zip tree", false},
        {"python zipfile", py, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path tree = MakeSampleTree(dir.path());
        std::string out;
        ASSERT_EQ(Shell("cd " + Quote(dir.str()) + " && " + c.command, &out), 0) << out;
        const fs::path archive = dir.path() / "peer.zip";

        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        // Every peer's archive must show more than five entries, so an open that lost entries
        // fails here.
        ASSERT_GT(zip.GetEntryCount(), 5);
        if (c.encrypted) {
            ASSERT_TRUE(zip.SetArchivePassword("pw"));
        }
        const fs::path x = dir.path() / "x";
        fs::create_directories(x);
        for (int i = 0; i < zip.GetEntryCount(); ++i) {
            CZipFileHeader h;
            ASSERT_TRUE(zip.GetEntryInfo(h, i));
            EXPECT_TRUE(zip.TestEntry(i)) << h.GetFileName();
            EXPECT_TRUE(zip.ExtractEntry(i, x.string(), true)) << h.GetFileName();
        }
        zip.CloseArchive();
        // Python's script skips links, so the source tree loses its link before comparing.
        if (std::string(c.label) == "python zipfile") {
            // Python stores no links; compare what it stored.
            fs::remove(tree / "link");
        }
        EXPECT_EQ(CompareTrees(tree, x / "tree"), "");
    }
}

TEST(ZipInterop, WindowsArchiveWithCp437NameAndBackslashes)
{
    // Built byte by byte: host 0, name "DOCS\caf\x82.TXT" in code page 437,
    // stored data, DOS read-only + archive attributes.
    const std::string name = "DOCS\\caf\x82.TXT";
    const std::string data = "from windows";
    // Unused; the CRC actually written is dataCrc below.
    const unsigned long crc = 0;
    (void)crc;
    auto le16 = [](std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    // Little-endian 32-bit value, written as its low half and then its high half.
    auto le32 = [&](std::string& s, unsigned long v) { le16(s, v & 0xFFFF); le16(s, (v >> 16) & 0xFFFF); };
    const unsigned long dataCrc = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    std::string z;
    // Local header: signature, version needed 20, flags 0, method 0 (stored), DOS time and date,
    // CRC, both sizes, name length, no extra field.
    le32(z, 0x04034b50); le16(z, 20); le16(z, 0); le16(z, 0); le16(z, 0x6000); le16(z, 0x5821);
    le32(z, dataCrc); le32(z, data.size()); le32(z, data.size()); le16(z, name.size()); le16(z, 0);
    z += name + data;
    const std::size_t cdOffset = z.size();
    // Central record: version made by 0x0014 (host 0 in the high byte, 20 in the low), then the
    // same fields as the local header, no extra field, comment, disk or internal attributes,
    // external attributes 0x21, and local offset 0.
    le32(z, 0x02014b50); le16(z, 0x0014); le16(z, 20); le16(z, 0); le16(z, 0); le16(z, 0x6000); le16(z, 0x5821);
    le32(z, dataCrc); le32(z, data.size()); le32(z, data.size()); le16(z, name.size()); le16(z, 0); le16(z, 0);
    le16(z, 0); le16(z, 0); le32(z, 0x21); le32(z, 0);
    z += name;
    const std::size_t cdSize = z.size() - cdOffset;
    // End record: disk numbers 0, one entry on this disk and one in total, directory size and
    // offset, no comment.
    le32(z, 0x06054b50); le16(z, 0); le16(z, 0); le16(z, 1); le16(z, 1); le32(z, cdSize); le32(z, cdOffset); le16(z, 0);

    TempDir dir;
    const fs::path archive = dir.path() / "win.zip";
    WriteAll(archive, z);
    std::string out;
    EXPECT_EQ(Shell("unzip -t " + Quote(archive.string()), &out), 0) << out;

    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(zip.GetEntryCount(), 1);
    CZipFileHeader h;
    ASSERT_TRUE(zip.GetEntryInfo(h, 0));
    // The backslash became '/', and the code page 437 byte became its two-byte UTF-8 form.
    EXPECT_EQ(h.GetFileName(), "DOCS/caf\xc3\xa9.TXT");
    EXPECT_EQ(h.GetSystemCompatibility(), 0);
    EXPECT_FALSE(h.IsFolder());
    const fs::path x = dir.path() / "x";
    ASSERT_TRUE(zip.ExtractEntry(0, x.string(), true));
    const fs::path file = x / "DOCS" / "caf\xc3\xa9.TXT";
    EXPECT_EQ(ReadAll(file), data);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // 0x21 holds the DOS read-only bit, so the extracted file must have no write permission for
    // anyone.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only bit gives no write permission";
}

TEST(ZipInterop, SizedSpannedArchiveReadsBack)
{
    TempDir dir;
    const fs::path tree = MakeSampleTree(dir.path() / "src");
    const fs::path archive = dir.path() / "span.zip";
    {
        CZipArchive zip;
        // Volumes of 65536 bytes: the sample tree plus encryption fills more than one.
        zip.OpenArchive(archive.string(), CZipArchive::zipCreateSpan, 65536);
        zip.SetBasePath(tree.parent_path().string());
        ASSERT_TRUE(zip.SetArchivePassword(kPassword));
        AddTree(zip, tree, 1);
        zip.CloseArchive();
    }
    // Earlier volumes are numbered .000, .001 and so on, while the last one keeps the .zip name.
    EXPECT_TRUE(fs::exists(dir.path() / "span.000"));
    EXPECT_TRUE(fs::exists(dir.path() / "span.001"));
    EXPECT_TRUE(fs::exists(archive));
    // Any third numbered volume must still respect the 65536-byte limit.
    EXPECT_FALSE(fs::exists(dir.path() / "span.002") && fs::file_size(dir.path() / "span.002") > 65536);

    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.SetArchivePassword(kPassword));
    const fs::path x = dir.path() / "x";
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        EXPECT_TRUE(zip.TestEntry(i));
        EXPECT_TRUE(zip.ExtractEntry(i, x.string(), true));
    }
    EXPECT_EQ(CompareTrees(tree, x / "tree"), "");
}

TEST(ZipInterop, SpannedArchiveThatFitsBecomesOrdinary)
{
    TempDir dir;
    const fs::path src = dir.path() / "src";
    fs::create_directories(src);
    WriteAll(src / "a.txt", std::string(5000, 'a'));
    WriteAll(src / "b.bin", RandomBytes(3000, 3));
    const fs::path archive = dir.path() / "one.zip";
    {
        CZipArchive zip;
        // A limit of 1000000 is never reached by 8000 bytes, so closing must leave one plain
        // archive with no numbered volume and no span signature.
        zip.OpenArchive(archive.string(), CZipArchive::zipCreateSpan, 1000000);
        zip.SetBasePath(src.string());
        ASSERT_TRUE(zip.AddFile((src / "a.txt").string(), 6, false));
        // The password is set only after a.txt is added, so a.txt stays unencrypted while b.bin is
        // encrypted.
        ASSERT_TRUE(zip.SetArchivePassword("pw"));
        ASSERT_TRUE(zip.AddFile((src / "b.bin").string(), 6, false));
        zip.CloseArchive();
    }
    EXPECT_FALSE(fs::exists(dir.path() / "one.000"));
    const std::string bytes = ReadAll(archive);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4)) << "no span signature";
    std::string out;
    EXPECT_EQ(Shell("unzip -t -P pw " + Quote(archive.string()), &out), 0) << out;
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    CZipFileHeader h;
    ASSERT_TRUE(zip.GetEntryInfo(h, 0));
    EXPECT_EQ(h.m_uOffset, 0u);
    // An unencrypted entry in the converted archive no longer carries the data-descriptor flag.
    EXPECT_FALSE(h.IsDataDescr()) << "unencrypted entries lose their descriptor";
    ASSERT_TRUE(zip.GetEntryInfo(h, 1));
    EXPECT_TRUE(h.IsEncrypted());
}

TEST(ZipInterop, TinyVolumesHoldWholeRecordsAndStopAt999)
{
    TempDir dir;
    WriteAll(dir / "f", RandomBytes(300, 9));
    {
        // Volumes of 10 bytes: every record still lands whole on one volume.
        CZipArchive zip;
        // Even with 10-byte volumes, each header and record must sit whole on one volume. Level 0
        // keeps all 300 bytes as stored data, which are then read back into a memory file.
        zip.OpenArchive((dir / "t.zip").string(), CZipArchive::zipCreateSpan, 10);
        ASSERT_TRUE(zip.AddFile((dir / "f").string(), 0, false));
        zip.CloseArchive();
        CZipArchive r;
        r.OpenArchive((dir / "t.zip").string(), CZipArchive::zipOpenReadOnly);
        CZipMemFile out;
        ASSERT_TRUE(r.ExtractEntry(0, out));
        EXPECT_EQ(out.ToString(), RandomBytes(300, 9));
    }
    WriteAll(dir / "g", RandomBytes(1200, 9));
    CZipArchive zip;
    // 1-byte volumes need more volumes than the limit allows, so AddFile throws 108 before 1200
    // bytes fit.
    zip.OpenArchive((dir / "m.zip").string(), CZipArchive::zipCreateSpan, 1);
    try {
        zip.AddFile((dir / "g").string(), 0, false);
        ADD_FAILURE() << "no volume limit";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.m_iCause, 108);
    }
    // afAfterException closes an archive left inconsistent by the throw without writing anything
    // further.
    zip.CloseArchive(CZipArchive::afAfterException);
    // Volumes .000 through .998 make 999, so .998 exists and .999 must not.
    EXPECT_TRUE(fs::exists(dir / "m.998"));
    EXPECT_FALSE(fs::exists(dir / "m.999"));
}

// Files read, deflated and encrypted ahead on other threads go in in the
// writer's order, with the bytes the writer's own deflate would give them
// (and peers decrypt them); one rewritten after it was read ahead goes in as
// it is now.
TEST(ZipInterop, FilesPreparedOnOtherThreadsKeepTheirOrderAndBytes)
{
    TempDir dir;
    const fs::path tree = MakeSampleTree(dir.path() / "src");
    fs::create_directories(tree / "many");
    // Every seventh file is random (i × 53 bytes); the rest repeat one letter for i × 37 mod 4001
    // bytes. This gives 150 files with a mix of sizes and compressibility.
    for (int i = 0; i < 150; ++i)
        WriteAll(tree / "many" / ("f" + std::to_string(1000 + i)),
                 i % 7 == 0 ? RandomBytes(static_cast<std::size_t>(i) * 53, static_cast<unsigned>(i))
                            : std::string(static_cast<std::size_t>(i * 37 % 4001), static_cast<char>('a' + i % 26)));
    std::vector<fs::path> order;
    ListTree(tree, order);
    // Aligned with order: regular files up to kMaxSize get their path, everything else gets
    // nullptr. The pointers point into order's paths, so order must not change while small is in
    // use.
    std::vector<const char*> small(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        if (fs::is_regular_file(fs::symlink_status(order[i])) && fs::file_size(order[i]) <= CZipPreparedFiles::kMaxSize)
            small[i] = order[i].c_str();

    const fs::path archive = dir.path() / "prepared.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        zip.SetBasePath(tree.parent_path().string());
        ASSERT_TRUE(zip.SetArchivePassword(kPassword));
        // The workers start on small as soon as this is built, and they need the password to
        // encrypt ahead.
        CZipPreparedFiles prepared(small, 1, kPassword);
        // The workers' head start: the first files are surely read ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The first regular file small enough is rewritten after its old bytes were likely read
        // ahead. The archive must hold the new bytes, which the final CompareTrees with 7zz checks
        // against the tree as it is now.
        const auto first = std::find_if(small.begin(), small.end(), [](const char* p) { return p != nullptr; });
        WriteAll(*first, "rewritten after it was read ahead");
        int ahead = 0, encrypted = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            CZipAddRequest request(order[i].string(), false);
            request.m_iComprLevel = 1;
            request.m_iSmartLevel = CZipArchive::zipsmSafeSmart;
            // Take(i) gives the prepared result for position i, or null when there is none. A null
            // means AddFile reads the file itself.
            request.m_pPrepared = prepared.Take(i);
            ahead += request.m_pPrepared != nullptr;
            encrypted += request.m_pPrepared && request.m_pPrepared->encrypted;
            ASSERT_TRUE(zip.AddFile(request)) << order[i];
        }
        zip.CloseArchive();
        EXPECT_GT(ahead, 0) << "files come read ahead";
        EXPECT_GT(encrypted, 0) << "and encrypted ahead";
    }
    // A serial archive of the same tree (level 1, same password), written after the rewrite,
    // serves as the reference.
    const fs::path serial = WriteOurs(dir.path(), tree, true);

    CZipArchive a, b;
    a.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    b.OpenArchive(serial.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(a.GetEntryCount(), static_cast<int>(order.size()));
    ASSERT_EQ(b.GetEntryCount(), a.GetEntryCount());
    // The same method, CRC and compressed size at each index show the same order and the same
    // deflated bytes as the serial write.
    for (int i = 0; i < a.GetEntryCount(); ++i) {
        CZipFileHeader x, y;
        a.GetEntryInfo(x, i);
        b.GetEntryInfo(y, i);
        EXPECT_EQ(x.GetFileName(), y.GetFileName());
        EXPECT_EQ(x.m_uMethod, y.m_uMethod) << x.GetFileName();
        EXPECT_EQ(x.m_uCrc32, y.m_uCrc32) << x.GetFileName();
        EXPECT_EQ(x.m_uComprSize, y.m_uComprSize) << x.GetFileName();
    }
    a.CloseArchive();
    b.CloseArchive();

    const std::string quoted = Quote(archive.string());
    const std::string pw = Quote(kPassword);
    std::string out;
    EXPECT_EQ(Shell("unzip -t -P " + pw + " " + quoted, &out), 0) << out;
    EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode());"
                    " sys.exit(1 if z.testzip() else 0)\" " + quoted + " " + pw, &out), 0) << out;
    const fs::path x = dir.path() / "7z";
    ASSERT_EQ(Shell("7zz x -p" + pw + " -o" + Quote(x.string()) + " " + quoted + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(CompareTrees(tree, x / "tree"), "");
}
