// The codec seam: CRC and split-block deflate agree with zlib and with the
// usual tools, on one core and on several, through either codec (the suite
// runs again with TERVAX_ZIP_CODEC=zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include "zip/ZipCodec.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

TEST(ZipCodec, CrcAndCombineMatchZlib)
{
    const std::string data = RandomBytes(300001, 3);
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{65536}, data.size()}) {
        const auto whole = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const std::uint32_t a = ZipCodec::Crc32(0, data.data(), split);
        EXPECT_EQ(ZipCodec::Crc32(a, data.data() + split, data.size() - split), whole) << split;
        const std::uint32_t b = ZipCodec::Crc32(0, data.data() + split, data.size() - split);
        EXPECT_EQ(ZipCodec::Crc32Combine(a, b, data.size() - split), whole) << split;
    }
}

// One file of several blocks (text, then random, then text again, with a
// size that ends mid-block) among small ones: the entries come out in the
// order they were added and every peer extracts identical bytes.
TEST(ZipCodec, SplitBlockEntriesPassEveryPeerInOrder)
{
    struct Case {
        unsigned threads;
        int level;
    };
    for (const Case c : {Case{1, 1}, Case{4, 1}, Case{3, 6}}) {
        TempDir dir;
        const fs::path tree = dir.path() / "src" / "tree";
        fs::create_directories(tree);
        std::string big;
        for (int i = 0; big.size() < 200000; ++i)
            big += "row " + std::to_string(i * 7919 % 100003) + " of the text half\n";
        big += RandomBytes(150000, 11);
        big += big.substr(0, 100001);
        WriteAll(tree / "a-big.bin", big);
        for (int i = 0; i < 12; ++i)
            WriteAll(tree / ("f" + std::to_string(i)), std::string(static_cast<std::size_t>(i) * 1000 + 5, static_cast<char>('a' + i)));

        const fs::path archive = dir.path() / "ours.zip";
        {
            CZipArchive zip;
            zip.SetDeflateThreads(c.threads, 65536);  // several blocks from a small file
            zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
            zip.SetBasePath(tree.parent_path().string());
            ASSERT_TRUE(zip.SetArchivePassword("s3cret"));
            AddTree(zip, tree, c.level);
            zip.CloseArchive();
        }
        const std::string a = Quote(archive.string());
        std::string out;
        EXPECT_EQ(Shell("unzip -t -P s3cret " + a, &out), 0) << out;
        EXPECT_EQ(Shell("7zz t -ps3cret " + a, &out), 0) << out;
        if (c.threads == 4) {
            // Python decrypts in pure Python: once is enough.
            EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(b's3cret');"
                            " sys.exit(1 if z.testzip() else 0); \" " + a, &out), 0) << out;
        }
        ASSERT_EQ(Shell("python3 -c \"import sys,zipfile; print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" " + a, &out), 0);
        std::string expected = "tree/ tree/a-big.bin";
        std::vector<std::string> small;
        for (int i = 0; i < 12; ++i)
            small.push_back("tree/f" + std::to_string(i));
        std::sort(small.begin(), small.end());
        for (const auto& s : small)
            expected += " " + s;
        EXPECT_EQ(out, expected + "\n") << c.threads;
        const fs::path x = dir.path() / "7z";
        ASSERT_EQ(Shell("7zz x -ps3cret -o" + Quote(x.string()) + " " + a + " >/dev/null", &out), 0) << out;
        EXPECT_EQ(CompareTrees(tree, x / "tree"), "") << c.threads << " " << c.level;
    }
}

// An entry large enough to be read ahead on a second thread: read back
// intact, and refused (without hanging) once a byte in its middle changes.
TEST(ZipCodec, LargeEntryReadBackAndDamage)
{
    TempDir dir;
    const fs::path tree = dir.path() / "src" / "tree";
    fs::create_directories(tree);
    const std::string data = RandomBytes(5u << 20, 5) + std::string(300000, 'z');
    WriteAll(tree / "large.bin", data);
    const fs::path archive = dir.path() / "ours.zip";
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
        zip.SetBasePath(tree.parent_path().string());
        ASSERT_TRUE(zip.SetArchivePassword("s3cret"));
        AddTree(zip, tree, 1);
        zip.CloseArchive();
    }
    std::string out;
    EXPECT_EQ(Shell("7zz t -ps3cret " + Quote(archive.string()), &out), 0) << out;
    {
        CZipArchive zip;
        zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
        ASSERT_TRUE(zip.SetArchivePassword("s3cret"));
        EXPECT_TRUE(zip.TestEntry(1));
        EXPECT_TRUE(zip.ExtractEntry(1, (dir.path() / "x").string(), true));
        zip.CloseArchive();
    }
    EXPECT_EQ(ReadAll(dir.path() / "x" / "tree" / "large.bin"), data);

    std::string bytes = ReadAll(archive);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    WriteAll(archive, bytes);
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.SetArchivePassword("s3cret"));
    EXPECT_NE(CauseOf([&] { zip.TestEntry(1); }), 0);
    zip.CloseArchive(CZipArchive::afAfterException);
}
