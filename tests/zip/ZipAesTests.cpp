// WinZip AES entries: the key derivation, what peers make of ours, ours of
// theirs, and the refusals of a wrong key or altered data.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <openssl/evp.h>

#include "zip/ZipAesCryptograph.h"
#include "zip/ZipBytes.h"
#include "zip/ZipSha1Lanes.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// Password shared by every test here: peers get it on their command lines and WriteAes sets it on
// our archives, so each side decrypts the other's output with it.
const char* kKey = "7K2QM-XR4TD-9WBHN";

// Lower-case hex of n bytes, two digits per byte, so derived keys compare as strings and a failure
// prints them readably.
std::string Hex(const unsigned char* p, std::size_t n)
{
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        // The three-byte buffer holds two digits and the terminating NUL, so no byte's digits are
        // cut short.
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

// Writes an AES-256 archive of tree with the base path at tree's parent, so every name begins with
// tree's own folder name; that is why extractions are compared under "tree".
fs::path WriteAes(const fs::path& dir, const fs::path& tree, const char* name = "strong.zip")
{
    const fs::path archive = dir / name;
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
    zip.SetBasePath(tree.parent_path().string());
    zip.SetEncryptionMethod(CZipArchive::encWinZipAes256);
    EXPECT_TRUE(zip.SetArchivePassword(kKey));
    AddTree(zip, tree, 1);
    zip.CloseArchive();
    return archive;
}

// Tests each entry and then extracts it with full paths; a refused password stops the helper
// before any entry is touched.
void ExtractOurs(const fs::path& archive, const std::string& password, const fs::path& to)
{
    CZipArchive zip;
    zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
    ASSERT_TRUE(zip.SetArchivePassword(password));
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        EXPECT_TRUE(zip.TestEntry(i));
        EXPECT_TRUE(zip.ExtractEntry(i, to.string(), true));
    }
    zip.CloseArchive();
}

}  // namespace

TEST(ZipAes, Pbkdf2Sha1KnownVectors)
{
    struct Vector {
        std::string password, salt;
        int iterations;
        const char* hex;
    };
    const Vector vectors[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    // With the processor's SHA instructions (blocks side by side) where it
    // has them, and without.
    for (const bool lanes : {true, false}) {
        ZipSha1Lanes::SetEnabled(lanes);
        for (const auto& v : vectors) {
            unsigned char out[32];
            // Each vector's length comes from its hex string: the first three give 20 bytes, one
            // SHA-1 block, and the last gives 25, so its derivation needs a second block.
            const std::size_t size = std::string(v.hex).size() / 2;
            CZipAesCryptograph::Pbkdf2Sha1(v.password, v.salt, v.iterations, out, size);
            EXPECT_EQ(Hex(out, size), v.hex) << v.password << " " << v.iterations << " lanes " << lanes;
        }
        // The format's lengths (two keys and the verifier: 34, 50 and 66
        // bytes), one more block than goes side by side at once, and
        // passwords longer than a SHA-1 block, against libcrypto's PBKDF2.
        for (const std::string& password :
             {std::string("7K2QM-XR4TD-9WBHN"), std::string(100, 'p'), std::string(64, 'q')}) {
            // 100 bytes is five 20-byte SHA-1 blocks, and the buffers below are sized for it.
            for (const std::size_t size : {34u, 50u, 66u, 100u}) {
                unsigned char ours[100], theirs[100];
                const std::string salt = "0123456789abcdef";
                CZipAesCryptograph::Pbkdf2Sha1(password, salt, 1000, ours, size);
                // libcrypto's PKCS5_PBKDF2_HMAC returns 1 on success; anything else stops the case
                // before the comparison.
                ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                            reinterpret_cast<const unsigned char*>(salt.data()),
                                            static_cast<int>(salt.size()), 1000, EVP_sha1(), static_cast<int>(size),
                                            theirs),
                          1);
                EXPECT_EQ(Hex(ours, size), Hex(theirs, size)) << password.size() << " " << size << " lanes " << lanes;
            }
        }
    }
    // SetEnabled is called on the class, not on an object, so its setting outlives this test;
    // turning lanes back on leaves later tests running with them.
    ZipSha1Lanes::SetEnabled(true);
}

TEST(ZipAes, KeyDerivationMatchesAPeerMadeEntry)
{
    // The format's derivation: PBKDF2 over the entry's salt gives the AES
    // key, the HMAC key and then the two-byte verifier the peer stored.
    TempDir dir;
    WriteAll(dir.path() / "a.txt", "peer data\n");
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(dir.str()) + " && 7zz a -tzip -mem=AES256 -p" + Quote(kKey) + " peer.zip a.txt", &out),
              0) << out;
    const std::string bytes = ReadAll(dir.path() / "peer.zip");
    // The file must at least hold the 30-byte local header, the 5-byte name "a.txt", the 11-byte
    // AES extra field and the 16-byte salt with its 2-byte verifier.
    ASSERT_GT(bytes.size(), 30u + 5u + 11u + 18u);
    // Entry data begins after the 30-byte local header, the name (length at offset 26) and the
    // extra fields (length at offset 28).
    const std::size_t data = 30 + ZipBytes::Get16(bytes.data() + 26) + ZipBytes::Get16(bytes.data() + 28);
    // Method 99 in the local header marks an AES entry, so anything else means the peer did not
    // use AES.
    ASSERT_EQ(ZipBytes::Get16(bytes.data() + 8), 99);
    // 66 bytes: a 32-byte AES key, a 32-byte HMAC key, then the verifier at offset 64.
    unsigned char keys[66];
    // The first 16 data bytes are the salt; the stored verifier follows at data + 16.
    CZipAesCryptograph::Pbkdf2Sha1(kKey, bytes.substr(data, 16), 1000, keys, sizeof keys);
    EXPECT_EQ(Hex(keys + 64, 2), Hex(reinterpret_cast<const unsigned char*>(bytes.data() + data + 16), 2));
}

TEST(ZipAes, OurArchivePassesPeersAndReadsBack)
{
    TempDir dir;
    const fs::path tree = MakeSampleTree(dir.path() / "src");
    const fs::path archive = WriteAes(dir.path(), tree);
    const std::string a = Quote(archive.string());
    std::string out;

    // 7zz t decrypts and checks every entry; status 0 means all of them passed.
    EXPECT_EQ(Shell(std::string("7zz t -p") + Quote(kKey) + " " + a, &out), 0) << out;
    const fs::path x1 = dir.path() / "7z";
    ASSERT_EQ(Shell(std::string("7zz x -p") + Quote(kKey) + " -o" + Quote(x1.string()) + " " + a + " >/dev/null", &out), 0)
        << out;
    // CompareTrees gives an empty string when the trees match, otherwise a description that gtest
    // prints.
    EXPECT_EQ(CompareTrees(tree, x1 / "tree"), "");

    // Python cannot decrypt AES but must see the records as the format
    // has them: method 99, the AE-2 field (AES-256, deflate), no CRC; empty
    // files and folders stay plain.
    const char* check =
        "import sys,zipfile,struct\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    if i.is_dir() or i.file_size == 0:\n"
        "        assert i.flag_bits & 1 == 0 and i.compress_type != 99, i.filename\n"
        "        continue\n"
        "    assert i.flag_bits & 1 and i.compress_type == 99 and i.CRC == 0, i.filename\n"
        "    assert b'\\x01\\x99\\x07\\x00\\x02\\x00AE\\x03' in i.extra, (i.filename, i.extra)\n"
        "    assert i.extra.endswith(b'\\x03\\x08\\x00') or i.extra.endswith(b'\\x03\\x00\\x00'), i.extra\n";
    WriteAll(dir.path() / "check.py", check);
    EXPECT_EQ(Shell("python3 " + Quote((dir.path() / "check.py").string()) + " " + a, &out), 0) << out;

    const fs::path x3 = dir.path() / "ours";
    ExtractOurs(archive, kKey, x3);
    EXPECT_EQ(CompareTrees(tree, x3 / "tree"), "");

    // libarchive decrypts file data but reads a link's target as it is
    // stored, so its check runs on the tree without the link.
    fs::remove(tree / "link");
    // The tree no longer has the link, so the comparison below checks bsdtar against exactly what
    // this second archive holds.
    const fs::path noLink = WriteAes(dir.path(), tree, "nolink.zip");
    const fs::path x2 = dir.path() / "bsdtar";
    fs::create_directories(x2);
    ASSERT_EQ(Shell("cd " + Quote(x2.string()) + " && bsdtar -x --passphrase " + Quote(kKey) + " -f " +
                        Quote(noLink.string()), &out), 0)
        << out;
    EXPECT_EQ(CompareTrees(tree, x2 / "tree"), "");
}

TEST(ZipAes, PeerMadeAes256ArchiveOpens)
{
    TempDir dir;
    const fs::path tree = MakeSampleTree(dir.path() / "src");
    fs::remove(tree / "link");  // 7zz stores the target's bytes, not a link
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote((dir.path() / "src").string()) + " && 7zz a -tzip -mem=AES256 -p" + Quote(kKey) +
                        " " + Quote((dir.path() / "peer.zip").string()) + " tree >/dev/null",
                    &out),
              0) << out;
    const fs::path x = dir.path() / "x";
    ExtractOurs(dir.path() / "peer.zip", kKey, x);
    // Only these files are compared byte for byte; the folders themselves are not checked here.
    for (const char* name : {"big.txt", "sub/random.bin", "sub/deep/small.txt", "tiny", "empty"})
        EXPECT_EQ(ReadAll(x / "tree" / name), ReadAll(tree / name)) << name;
}

TEST(ZipAes, WrongKeyAndAlteredDataAreRefused)
{
    TempDir dir;
    const fs::path src = dir.path() / "one";
    fs::create_directories(src);
    WriteAll(src / "f.bin", RandomBytes(5000, 3));
    const fs::path archive = WriteAes(dir.path(), src / "f.bin");
    const std::string good = ReadAll(archive);
    // The same local-header arithmetic as above: data points at the 16-byte salt, so data + 18 is
    // the first encrypted byte.
    const std::size_t data = 30 + ZipBytes::Get16(good.data() + 26) + ZipBytes::Get16(good.data() + 28);
    // The compressed size counts salt, verifier, encrypted data and the 10-byte authentication
    // code; more than 16 + 2 + 10 = 28 leaves room for data.
    const std::uint32_t compressed = ZipBytes::Get32(good.data() + 18);
    ASSERT_GT(compressed, 28u);

    // The central record carries its own copy of the flag, at its offset 8, which the
    // encrypted-flag case flips too.
    const std::size_t central = good.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    struct Case {
        const char* what;
        std::string password;
        std::vector<std::size_t> flips;  // bytes altered (bit 0)
        int cause;
    };
    const Case cases[] = {
        {"wrong key", "7K2QM-XR4TD-9WBHP", {}, CZipException::badPassword},
        {"a data byte", kKey, {data + 18 + 100}, CZipException::badAuthCode},
        {"an authentication code byte", kKey, {data + compressed - 3}, CZipException::badAuthCode},
        {"the encrypted flag", kKey, {6, central + 8}, CZipException::badZipFile},
        {"intact", kKey, {}, 0},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh copy of the good bytes, so flips never pile up across
        // cases.
        std::string bytes = good;
        for (std::size_t at : c.flips)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        const fs::path altered = dir.path() / "altered.zip";
        WriteAll(altered, bytes);
        CZipArchive zip;
        zip.OpenArchive(altered.string(), CZipArchive::zipOpenReadOnly);
        ASSERT_TRUE(zip.SetArchivePassword(c.password));
        EXPECT_EQ(CauseOf([&] { zip.TestEntry(0); }), c.cause) << c.what;
        // afAfterException lets the close run after TestEntry threw, and the same call serves the
        // intact case.
        zip.CloseArchive(CZipArchive::afAfterException);
    }
}
