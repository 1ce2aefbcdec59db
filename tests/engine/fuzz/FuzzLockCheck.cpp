// libFuzzer target: a lock whose archive gets one byte other than the
// writer wrote, as a failing disk or a stray writer would leave it. The
// input chooses the tree (files small and large, compressible or not,
// folders, links), the protection (classic or strong), the compression,
// and the byte and how it changes. Every write of the archive that covers
// that byte carries the change (linked with --wrap, see CMakeLists.txt),
// so the early check, the read-back and the seal all read what is really
// there. Rules:
// - a changed byte inside an entry's data never passes the lock's checks;
// - a changed byte the checks let pass changes nothing the archive
//   restores: every entry reads back, through the zip library alone, with
//   the name, kind and bytes of the tree;
// - an untouched tree locks, and its archive restores it exactly.
// Seeds: tests/engine/fuzz/lockcheck-corpus (tervax_fuzz_seeds); runs need
// -max_len=4096 at least (the trees are described, not stored).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "core/ItemPaths.h"
#include "engine/AddList.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "engine/IJobList.h"
#include "engine/JobPaths.h"
#include "engine/LockSteps.h"
#include "engine/fuzz/FuzzArchiveRead.h"
#include "support/FuzzEnvironment.h"
#include "support/TestEnv.h"
#include "zip/ZipArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipRecords.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostInput = 1u << 16;
constexpr std::uint64_t kMostTree = 12u << 20;  // bytes of files one input may ask for
constexpr std::size_t kMostEntries = 64;
constexpr std::uint32_t kLarge = 1u << 20;       // past the early check's and read-back's piece size

// The byte to change, and the file it is in; set while the lock writes.
struct BadByte {
    std::mutex mutex;
    std::string path;
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t position = 0;
    unsigned char mask = 0;
    bool changed = false;
} g_bad;

bool IsTarget(int fd)
{
    struct stat st {};
    if (g_bad.path.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!g_bad.known) {
        struct stat target {};
        if (::stat(g_bad.path.c_str(), &target) != 0)
            return false;
        g_bad.known = true;
        g_bad.device = target.st_dev;
        g_bad.inode = target.st_ino;
    }
    return st.st_dev == g_bad.device && st.st_ino == g_bad.inode;
}

// Writes `n` bytes of `buffer` at file position `at` through `real`, the
// bad byte changed when it is among them.
template <typename Real>
ssize_t WriteChanged(int fd, const void* buffer, std::size_t n, off_t at, const Real& real)
{
    std::lock_guard<std::mutex> lock(g_bad.mutex);
    if (at < 0 || !IsTarget(fd) || g_bad.position < static_cast<std::uint64_t>(at) ||
        g_bad.position - static_cast<std::uint64_t>(at) >= n)
        return real(buffer);
    const std::size_t offset = static_cast<std::size_t>(g_bad.position - static_cast<std::uint64_t>(at));
    std::vector<char> copy(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + n);
    copy[offset] = static_cast<char>(copy[offset] ^ g_bad.mask);
    const ssize_t written = real(copy.data());
    if (written > 0 && static_cast<std::size_t>(written) > offset)
        g_bad.changed = true;
    return written;
}

}  // namespace

// Only the objects linked into this program call these (the linker's
// --wrap); the C library's own functions stay as they are.
extern "C" {
ssize_t __real_write(int fd, const void* buffer, std::size_t n);
ssize_t __real_pwrite(int fd, const void* buffer, std::size_t n, off_t at);
ssize_t __real_pwrite64(int fd, const void* buffer, std::size_t n, off_t at);

ssize_t __wrap_write(int fd, const void* buffer, std::size_t n)
{
    const int saved = errno;
    const off_t at = g_bad.path.empty() ? -1 : ::lseek(fd, 0, SEEK_CUR);
    errno = saved;
    return WriteChanged(fd, buffer, n, at, [&](const void* b) { return __real_write(fd, b, n); });
}
ssize_t __wrap_pwrite(int fd, const void* buffer, std::size_t n, off_t at)
{
    return WriteChanged(fd, buffer, n, at, [&](const void* b) { return __real_pwrite(fd, b, n, at); });
}
ssize_t __wrap_pwrite64(int fd, const void* buffer, std::size_t n, off_t at)
{
    return WriteChanged(fd, buffer, n, at, [&](const void* b) { return __real_pwrite64(fd, b, n, at); });
}
}

namespace {

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "lock check fuzz: %s\n", what.c_str());
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t Number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t{Byte()} << (8 * i);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

enum class Kind { File, Folder, Link };

// The tree an input describes, by name relative to the item's folder
// ("item/..."), with an upper bound of the archive's size.
struct Tree {
    std::map<std::string, Kind> entries;
    std::uint64_t bound = ZipRecords::kEndSize;
};

std::string Name(Input& in)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    const unsigned length = 1 + in.Byte() % 12;
    std::string name;
    for (unsigned i = 0; i < length; ++i)
        name += kLetters[in.Byte() % (sizeof kLetters - 1)];
    if (name.find_first_not_of('.') == std::string::npos || engine::JobPaths::IsHelperName(name))
        name.insert(0, "x");
    return name;
}

std::string Content(Input& in, std::uint8_t kind)
{
    std::uint32_t size = in.Number(2);
    if (kind & 4)
        size = kLarge + size * 64;
    const std::uint8_t seed = in.Byte();
    std::string bytes(size, '\0');
    if (kind & 8) {
        std::uint32_t state = 0x9E3779B9u ^ seed ^ (size << 8);
        for (char& c : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state >> 24);
        }
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(seed + i % 7);
    }
    return bytes;
}

// Makes the tree on disk below `box`; throws when the disk refuses.
Tree MakeTree(Input& in, const fs::path& box)
{
    Tree tree;
    fs::create_directories(box / "item");
    tree.entries["item"] = Kind::Folder;
    std::vector<std::string> folders{"item"};
    std::uint64_t bytes = 0;
    while (in.More() && tree.entries.size() < kMostEntries) {
        const std::uint8_t kind = in.Byte();
        if (kind % 4 == 3) {
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const std::string name = folders.back() + "/" + Name(in);
        if (tree.entries.count(name))
            continue;
        const fs::path path = box / name;
        std::string data;
        switch (kind % 4) {
        case 0:
            data = Content(in, kind);
            if (bytes + data.size() > kMostTree)
                return tree;
            bytes += data.size();
            tervax::test::writeFile(path, data);
            tree.entries[name] = Kind::File;
            break;
        case 1:
            fs::create_directory(path);
            tree.entries[name] = Kind::Folder;
            folders.push_back(name);
            break;
        default:
            data = (kind & 4 ? "../" : "") + Name(in);
            fs::create_symlink(data, path);
            tree.entries[name] = Kind::Link;
            break;
        }
        tree.bound += data.size() + 2 * name.size() + 160;
    }
    return tree;
}

// Where each entry's data lies in the archive's bytes, from its directory
// and local headers; entries whose local header cannot be read are left out.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DataSpans(CZipArchive& archive, const std::string& bytes)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    const std::uint64_t before = archive.GetDirectoryPlace().bytesBefore;
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        const CZipFileHeader header = archive.GetEntryHeader(i);
        const std::uint64_t local = before + header.m_uOffset;
        if (local > bytes.size() || bytes.size() - local < ZipRecords::kLocalSize)
            continue;
        const std::uint64_t start = local + ZipRecords::kLocalSize + ZipBytes::Get16(bytes.data() + local + 26) +
                                    ZipBytes::Get16(bytes.data() + local + 28);
        spans.emplace_back(start, start + header.m_uComprSize);
    }
    return spans;
}

// Whether the archive restores exactly `tree` (whose files stand in `box`),
// read through the zip library alone; what differs when not.
std::string Restores(const std::string& archivePath, const Tree& tree, const fs::path& box)
{
    CZipArchive archive;
    try {
        archive.OpenArchive(archivePath, CZipArchive::zipOpenReadOnly);
    } catch (const std::exception& e) {
        return std::string("the archive cannot be opened: ") + e.what();
    }
    if (static_cast<std::size_t>(archive.GetEntryCount()) != tree.entries.size())
        return "the archive holds " + std::to_string(archive.GetEntryCount()) + " entries for " +
               std::to_string(tree.entries.size());
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        const CZipFileHeader header = archive.GetEntryHeader(i);
        const std::string name = engine::disk::StripSeparators(header.GetFileName());
        const auto found = tree.entries.find(name);
        if (found == tree.entries.end())
            return "entry " + name + " is not in the tree";
        const Kind kind = header.IsFolder() ? Kind::Folder : header.IsSymlink() ? Kind::Link : Kind::File;
        if (kind != found->second)
            return "entry " + name + " is of another kind than in the tree";
        if (kind != Kind::Folder && enginefuzz::CompareWithDisk(archive, i, (box / name).string()) != enginefuzz::OnDisk::Same)
            return "entry " + name + " does not hold what the tree holds";
    }
    return {};
}

int RunInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMostInput || size < 6)
        return 0;
    Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::uint32_t where = in.Number(4);
    const std::uint8_t mask = in.Byte();

    const auto scratch = tervax::test::FuzzSetUp([] { return std::make_unique<tervax::test::TempDir>("tervax-fuzz-lockcheck"); });
    const fs::path box = *scratch / "box";
    Tree tree;
    try {
        tree = MakeTree(in, box);
    } catch (const std::exception& e) {
        throw tervax::test::FuzzEnvironmentFailure(e.what());
    }

    const std::string item = (box / "item").string();
    const std::string archivePath = item + app::kLockedSuffix;
    const std::string written = engine::JobPaths::From(item).LockTemp() + "/item" + app::kLockedSuffix;
    enginefuzz::NoList list;
    ZipWork::CProgressData progress(list, 0);
    engine::LockOptions options;
    options.level = flags & 2 ? 0 : flags & 4 ? 6 : 1;
    engine::LockSteps lock(item, box.string(), archivePath, enginefuzz::Secrets(flags & 1), progress, options);
    engine::AddList added;
    if (!lock.Collect(added)) {
        if (lock.Failure().row.find(engine::disk::kNoSpace) == std::string::npos)
            Fault("the tree cannot be collected: " + lock.Failure().row);
        throw tervax::test::FuzzEnvironmentFailure(lock.Failure().row);
    }
    {
        std::lock_guard<std::mutex> guard(g_bad.mutex);
        g_bad.path = written;
        g_bad.known = false;
        g_bad.position = where % tree.bound;
        g_bad.mask = mask ? mask : 0x80;
        g_bad.changed = false;
    }
    const bool passed = lock.Write(added) && lock.Seal(added);
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(g_bad.mutex);
        g_bad.path.clear();
        changed = g_bad.changed;
    }

    if (!passed) {
        if (changed)
            return 0;  // caught
        if (lock.Failure().row.find(engine::disk::kNoSpace) != std::string::npos) {
            throw tervax::test::FuzzEnvironmentFailure(lock.Failure().row);
        }
        Fault("an untouched tree did not lock: " + lock.Failure().row);
    }
    if (changed) {
        std::string bytes;
        try {
            bytes = tervax::test::readFile(written);
        } catch (const std::exception& e) {
            Fault(std::string("the locked archive cannot be read: ") + e.what());
        }
        CZipArchive archive;
        try {
            archive.OpenArchive(written, CZipArchive::zipOpenReadOnly);
            for (const auto& [start, end] : DataSpans(archive, bytes))
                if (g_bad.position >= start && g_bad.position < end)
                    Fault("a byte changed in an entry's data (at " + std::to_string(g_bad.position) +
                          ") passed the lock's checks");
        } catch (const std::exception&) {
            // Restores below names what cannot be read.
        }
    }
    if (const std::string wrong = Restores(written, tree, box); !wrong.empty())
        Fault((changed ? "a changed byte (at " + std::to_string(g_bad.position) + ") passed the lock's checks: "
                       : std::string("an untouched lock does not restore its tree: ")) +
              wrong);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A failure of the machine around the input skips it; only the code under test ends a run.
    return tervax::test::FuzzInput([&] { return RunInput(data, size); });
}
