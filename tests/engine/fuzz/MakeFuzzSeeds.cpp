// Writes the seed corpora of the engine's fuzz targets:
//   tervax_fuzz_seeds UNLOCK-FOLDER LOCKCHECK-FOLDER
// Unlock seeds are archives the real lock writes (with the fuzz targets'
// fixed secrets) of small trees: classic with two entries past the
// interleaver's threshold and a run of small ones for the batches, strong
// (AES, the key cache), unencrypted with one stored entry past the
// read-ahead's threshold, and a single file. Lock-check seeds are tree
// descriptions in FuzzLockCheck.cpp's form. AES salts are random, so the
// archives differ from run to run; any run's are as good.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ItemPaths.h"
#include "engine/AddList.h"
#include "engine/CProgressData.h"
#include "engine/IJobList.h"
#include "engine/JobPaths.h"
#include "engine/LockSteps.h"
#include "engine/fuzz/FuzzArchiveRead.h"
#include "support/TestEnv.h"
#include "zip/ZipDecryptedBatch.h"
#include "zip/ZipReadAhead.h"

namespace {

namespace fs = std::filesystem;

std::string Noise(std::size_t size, std::uint32_t state)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string Text(std::size_t size, char first)
{
    std::string bytes;
    while (bytes.size() < size)
        bytes += std::string("line of ") + first + " text, number " + std::to_string(bytes.size()) + "\n";
    bytes.resize(size);
    return bytes;
}

// A few small files, a folder inside, a link, an empty file and folder.
void SmallParts(const fs::path& item)
{
    tervax::test::writeFile(item / "a.txt", Text(3000, 'a'));
    tervax::test::writeFile(item / "b.txt", Text(700, 'b'));
    tervax::test::writeFile(item / "c.bin", Noise(5000, 7));
    fs::create_directory(item / "sub");
    tervax::test::writeFile(item / "sub" / "d.txt", Text(90000, 'd'));
    fs::create_symlink("a.txt", item / "link");
    tervax::test::writeFile(item / "empty", "");
    fs::create_directory(item / "void");
}

// Locks `scratch`/item as the program does (without removing it) and
// stores the archive as `seed`.
bool Lock(const fs::path& scratch, bool strong, bool password, int level, const fs::path& seed)
{
    const std::string item = (scratch / "item").string();
    enginefuzz::NoList list;
    ZipWork::CProgressData progress(list, 0);
    engine::LockOptions options;
    options.level = level;
    options.password = password;
    engine::LockSteps lock(item, scratch.string(), item + app::kLockedSuffix, enginefuzz::Secrets(strong), progress,
                           options);
    engine::AddList added;
    if (!lock.Collect(added) || !lock.Write(added) || !lock.Seal(added)) {
        std::fprintf(stderr, "cannot lock %s: %s\n", item.c_str(), lock.Failure().row.c_str());
        return false;
    }
    const std::string written = engine::JobPaths::From(item).LockTemp() + "/item" + app::kLockedSuffix;
    tervax::test::writeFile(seed, tervax::test::readFile(written));
    return true;
}

void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// A name as FuzzLockCheck reads it: its length less one, then letters.
std::string Letters(const std::string& name)
{
    std::string out(1, static_cast<char>(name.size() - 1));
    for (char c : name)
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' : 36);  // letters, or '.'
    return out;
}

// One record of FuzzLockCheck's form: a file, folder or link.
std::string File(std::uint8_t kind, const std::string& name, std::uint16_t size, std::uint8_t seed)
{
    std::string out(1, static_cast<char>(kind));
    out += Letters(name);
    Put(out, size, 2);
    out += static_cast<char>(seed);
    return out;
}

std::string Link(const std::string& name, const std::string& target)
{
    return "\2" + Letters(name) + Letters(target);
}

std::string Folder(const std::string& name)
{
    return "\1" + Letters(name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s UNLOCK-FOLDER LOCKCHECK-FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path unlock = argv[1], lockcheck = argv[2];
    fs::create_directories(unlock);
    fs::create_directories(lockcheck);
    bool ok = true;
    {
        // Two entries past the interleaver's threshold, and small ones.
        tervax::test::TempDir scratch("tervax-seeds");
        const fs::path item = scratch / "item";
        fs::create_directory(item);
        const std::size_t large = CZipDecryptedBatch::kMostSize + (64u << 10);
        tervax::test::writeFile(item / "big1.bin", Noise(large, 1));
        tervax::test::writeFile(item / "big2.bin", Noise(large + 1000, 2));
        SmallParts(item);
        ok = Lock(scratch.path(), false, true, 1, unlock / "classic-interleaved") && ok;
    }
    {
        tervax::test::TempDir scratch("tervax-seeds");
        fs::create_directory(scratch / "item");
        SmallParts(scratch / "item");
        ok = Lock(scratch.path(), true, true, 1, unlock / "strong-small") && ok;
    }
    {
        tervax::test::TempDir scratch("tervax-seeds");
        fs::create_directory(scratch / "item");
        SmallParts(scratch / "item");
        ok = Lock(scratch.path(), false, true, 6, unlock / "classic-small") && ok;
    }
    {
        // One stored entry past the read-ahead's threshold; it compresses
        // well in the repository, not in the archive.
        tervax::test::TempDir scratch("tervax-seeds");
        const fs::path item = scratch / "item";
        fs::create_directory(item);
        tervax::test::writeFile(item / "whole.txt", Text(CZipReadAhead::kWorthIt + (64u << 10), 'w'));
        tervax::test::writeFile(item / "note.txt", Text(200, 'n'));
        ok = Lock(scratch.path(), false, false, 0, unlock / "plain-read-ahead") && ok;
    }
    {
        tervax::test::TempDir scratch("tervax-seeds");
        tervax::test::writeFile(scratch / "item", Text(12000, 'f'));
        ok = Lock(scratch.path(), true, true, 1, unlock / "strong-file") && ok;
    }

    // Lock-check inputs: flags (1 strong, 2 stored, 4 level 6), where (4
    // bytes, taken modulo a bound of the archive's size), mask, records.
    const auto input = [](std::uint8_t flags, std::uint32_t where, std::uint8_t mask, const std::string& records) {
        std::string out(1, static_cast<char>(flags));
        Put(out, where, 4);
        out += static_cast<char>(mask);
        return out + records;
    };
    const std::string small = File(0, "alpha", 3000, 1) + File(8, "noise", 9000, 2) + Folder("sub") +
                              File(0, "beta", 700, 3) + "\3" + Link("link", "alpha") +
                              File(0, "empty", 0, 0);
    // Two files past a piece boundary: the early check and the read-back
    // work them in pieces; one compresses, one does not.
    const std::string large = File(4 | 8, "big", 300, 4) + File(4, "flat", 100, 5) + small;
    struct Seed {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"classic-data", input(0, 200, 0x01, small)},
        {"classic-header", input(0, 5, 0x40, small)},
        {"strong-data", input(1, 1500, 0x10, small)},
        {"stored-end", input(2, 20000, 0x02, small)},
        {"classic-large", input(0, 600000, 0x08, large)},
        {"strong-large", input(1, 700000, 0x20, large)},
        {"level6-large", input(4, 1000000, 0x04, large)},
    };
    for (const Seed& seed : seeds)
        tervax::test::writeFile(lockcheck / seed.name, seed.bytes);
    return ok ? 0 : 1;
}
