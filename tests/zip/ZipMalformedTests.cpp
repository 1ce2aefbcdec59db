// Hostile archives: stated sizes that lie, entries that share their bytes,
// link entries that claim huge targets. Each ends in CZipException, with
// nothing written beyond what the entry states.
#include <gtest/gtest.h>

#include <zlib.h>

#include "zip/WrappedOffsetArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipSeal.h"
#include "zip/ZipTestUtil.h"
#include "support/TestEnv.h"

using namespace ziptest;
using tervax::test::TempDir;

namespace {

// A one-entry archive holding `data` deflated, with no data descriptor: CRC
// and sizes stand in both records.
std::string OneEntry(const std::string& data, bool link = false)
{
    return OneEntryArchive("f", data, link, 6);
}

std::uint32_t CentralAt(const std::string& archive)
{
    return ZipBytes::Get32(archive.data() + archive.size() - 22 + 16);
}

// Sets the stated uncompressed size (and the CRC of what that size covers)
// in both records.
void StateSize(std::string& archive, const std::string& data, std::uint32_t size)
{
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), size));
    const std::uint32_t cd = CentralAt(archive);
    ZipBytes::Put32(archive.data() + 14, crc);
    ZipBytes::Put32(archive.data() + 22, size);
    ZipBytes::Put32(archive.data() + cd + 16, crc);
    ZipBytes::Put32(archive.data() + cd + 24, size);
}

}  // namespace

TEST(ZipMalformed, EntryInflatingPastItsStatedSizeIsDamagedAndWritesOnlyThatSize)
{
    const std::string data(8u << 20, '\0');
    std::string bomb = OneEntry(data);
    StateSize(bomb, data, 10);
    TempDir dir;
    CZipMemFile mem(bomb.data(), static_cast<std::uint32_t>(bomb.size()));
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
    EXPECT_EQ(CauseOf([&] { zip.TestEntry(0); }), 101);
    EXPECT_EQ(CauseOf([&] { zip.ExtractEntry(0, dir.path().string()); }), 101);
    EXPECT_LE(fs::file_size(dir.path() / "f"), 10u);
    CZipMemFile out;
    EXPECT_EQ(CauseOf([&] { zip.ExtractEntry(0, out); }), 101);
    EXPECT_LE(out.GetLength(), 10u);
    // The archive object is still usable afterwards.
    CZipFileHeader h;
    EXPECT_TRUE(zip.GetEntryInfo(h, 0));
    zip.CloseArchive();
}

TEST(ZipMalformed, EntriesSharingTheirBytesAreDamaged)
{
    // Entry 0's stated data runs over entry 1's local header.
    CZipMemFile mem;
    {
        CZipArchive zip;
        zip.OpenArchive(mem, CZipArchive::zipCreate);
        for (const char* name : {"a", "b"}) {
            CZipFileHeader h;
            h.SetFileName(name);
            EXPECT_TRUE(zip.OpenEntryForWrite(h, 0));
            EXPECT_TRUE(zip.WriteEntry("0123456789", 10));
            EXPECT_TRUE(zip.CloseEntryAfterWrite());
        }
        zip.CloseArchive();
    }
    std::string bytes = mem.ToString();
    const std::string both = bytes.substr(31, 51);
    StateSize(bytes, both, 51);
    ZipBytes::Put32(bytes.data() + 18, 51);
    ZipBytes::Put32(bytes.data() + CentralAt(bytes) + 20, 51);
    CZipMemFile in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CZipArchive zip;
    zip.OpenArchive(in, CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(zip.GetEntryCount(), 2);
    EXPECT_EQ(CauseOf([&] { zip.TestEntry(0); }), 101);
    EXPECT_EQ(CauseOf([&] { zip.TestEntry(1); }), 0);
}

TEST(ZipMalformed, OffsetWrappingAroundIntoTheBytesBeforeTheZipDataIsDamaged)
{
    const std::string bytes = WrappedOffsetArchive();
    ASSERT_EQ(bytes.compare(kWrappedBytesBefore, 4, "PK\3\4"), 0) << "the ZIP data must start after 101 bytes";
    ASSERT_EQ(bytes.compare(kWrappedFakeHeaderAt, 4, "PK\3\4"), 0);
    TempDir dir;
    const fs::path archive = dir.path() / "wrapped.zip";
    const fs::path out = dir.path() / "out";
    WriteAll(archive, bytes);
    // Read as the unlock reads it (every entry tested, then extracted) and
    // sealed as the lock seals: each way meets damage, not the prefix's header.
    const struct {
        const char* name;
        std::function<void()> read;
    } ways[] = {
        {"test",
         [&] {
             CZipArchive zip;
             zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
             for (int i = 0; i < zip.GetEntryCount(); ++i)
                 zip.TestEntry(i);
             zip.CloseArchive();
         }},
        {"extract",
         [&] {
             CZipArchive zip;
             zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
             for (int i = 0; i < zip.GetEntryCount(); ++i)
                 zip.ExtractEntry(i, out.string());
             zip.CloseArchive();
         }},
        {"seal", [&] { CZipSeal::Compute(archive.string(), std::string(32, 'k')); }},
    };
    for (const auto& way : ways)
        EXPECT_EQ(CauseOf(way.read), CZipException::badZipFile) << way.name;
    EXPECT_FALSE(fs::exists(out / "Item" / "bb"));
}

TEST(ZipMalformed, LinkEntryWithAHugeTargetIsRefusedBeforeReading)
{
    const std::string target(1u << 20, 'x');
    const std::string bytes = OneEntry(target, true);
    TempDir dir;
    CZipMemFile in(const_cast<char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    CZipArchive zip;
    zip.OpenArchive(in, CZipArchive::zipOpenReadOnly);
    EXPECT_EQ(CauseOf([&] { zip.ExtractEntry(0, dir.path().string()); }), 101);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "f")));
}
