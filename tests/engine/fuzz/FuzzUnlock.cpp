// libFuzzer target: the bytes as the archive of an item named "item",
// sealed under the fixed archive key before the unlock sees it, so that
// every input passes the seal and goes on through the whole unlock job
// (parallel extraction, read-ahead, batches of small entries, the
// interleaver of large ones, the AES key cache, the move into place and
// the final check) in a scratch folder. Refusing an input is fine; a fault
// is a crash, a sanitizer report, or one of these rules broken:
// - nothing lands outside the item's folder beside the archive, and no
//   work file of the job is left behind;
// - what comes out holds exactly what the zip library, read on its own,
//   gives for that entry (a file its bytes, a link its target);
// - an archive the job removed had every entry come out.
// Seeds: tests/engine/fuzz/unlock-corpus (tervax_fuzz_seeds); the largest
// is about 4.3 MB, so runs need -max_len=5000000.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <memory>
#include <string>

#include "core/ItemPaths.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "engine/IJobList.h"
#include "engine/UnlockSteps.h"
#include "engine/fuzz/FuzzArchiveRead.h"
#include "support/FuzzEnvironment.h"
#include "support/TestEnv.h"
#include "zip/ZipArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSafePath.h"
#include "zip/ZipSeal.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostInput = 8u << 20;
// What one input may ask to be written, and how many entries: beyond that
// an input costs more than it can show.
constexpr std::uint64_t kMostRestored = 64u << 20;
constexpr int kMostEntries = 4096;
constexpr const char* kItem = "item";

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "unlock fuzz: %s\n", what.c_str());
    std::abort();
}

// The archive as given, less its comment: the seal is written as the
// comment of an archive whose end record is its last record.
std::string WithoutComment(std::string bytes)
{
    const std::size_t end = ZipRecords::kEndSize;
    if (bytes.size() < end)
        return bytes;
    const std::size_t lowest = bytes.size() - end > 0xFFFF ? bytes.size() - end - 0xFFFF : 0;
    for (std::size_t at = bytes.size() - end + 1; at-- > lowest;) {
        if (ZipBytes::Get32(bytes.data() + at) == ZipRecords::kEndSignature &&
            at + end + ZipBytes::Get16(bytes.data() + at + 20) == bytes.size()) {
            ZipBytes::Put16(bytes.data() + at + 20, 0);
            bytes.resize(at + end);
            break;
        }
    }
    return bytes;
}

// Every path below `folder`, not following links.
void Walk(const fs::path& folder, std::set<std::string>& found)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found.insert(it->path().string());
}

int RunInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMostInput)
        return 0;
    const auto scratch = tervax::test::FuzzSetUp([] { return std::make_unique<tervax::test::TempDir>("tervax-fuzz-unlock"); });
    // scratch/outer/box/item.____dwl restores scratch/outer/box/item; the
    // reference copy lies beside outer/.
    const fs::path box = *scratch / "outer" / "box";
    const std::string archivePath = (box / kItem).string() + app::kLockedSuffix;
    const fs::path reference = *scratch / "reference.zip";
    try {
        fs::create_directories(box);
        tervax::test::writeFile(archivePath, WithoutComment(std::string(reinterpret_cast<const char*>(data), size)));
    } catch (const std::exception& e) {
        throw tervax::test::FuzzEnvironmentFailure(e.what());
    }
    try {
        CZipSeal::Write(archivePath, enginefuzz::kArchiveKey);
    } catch (const std::exception&) {
        // Not an archive the seal can be put on: the unlock refuses it.
    }
    try {
        tervax::test::writeFile(reference, tervax::test::readFile(archivePath));
    } catch (const std::exception& e) {
        throw tervax::test::FuzzEnvironmentFailure(e.what());
    }

    CZipArchive expected;
    bool readable = false;
    try {
        expected.OpenArchive(reference.string(), CZipArchive::zipOpenReadOnly);
        readable = true;
        if (expected.GetEntryCount() > kMostEntries)
            return 0;
        std::uint64_t total = 0;
        for (int i = 0; i < expected.GetEntryCount(); ++i)
            total += std::min<std::uint64_t>(expected.GetEntryHeader(i).m_uUncomprSize, kMostRestored);
        if (total > kMostRestored)
            return 0;
    } catch (const std::exception&) {
        if (readable)
            return 0;
    }

    enginefuzz::NoList list;
    ZipWork::CProgressData progress(list, 0);
    bool placed = false, removed = false;
    {
        engine::UnlockSteps steps(archivePath, {}, enginefuzz::Secrets(true), progress);
        placed = steps.Hold() && steps.Inspect() && steps.Extract() && steps.MoveIntoPlace();
        removed = placed && steps.DropArchive();
    }

    // Where anything may be now: the item, and the archive unless removed.
    const fs::path item = box / kItem;
    std::set<std::string> found;
    Walk(scratch->path(), found);
    for (const std::string& path : found) {
        const bool allowed = path == (*scratch / "outer").string() || path == box.string() ||
                             path == reference.string() || (path == archivePath && !removed) ||
                             (placed && (path == item.string() || path.rfind(item.string() + "/", 0) == 0));
        if (!allowed)
            Fault(path + " is there after the unlock");
    }
    if (!readable)
        return 0;
    if (removed && found.count(archivePath))
        Fault("the job says it removed the archive, which is still there");

    std::set<std::string> folders;
    for (int i = 0; i < expected.GetEntryCount(); ++i) {
        const CZipFileHeader header = expected.GetEntryHeader(i);
        if (header.IsFolder())
            folders.insert(engine::disk::StripSeparators(header.GetFileName()));
    }
    for (int i = 0; i < expected.GetEntryCount(); ++i) {
        const CZipFileHeader header = expected.GetEntryHeader(i);
        const std::string name = engine::disk::StripSeparators(header.GetFileName());
        if (header.IsFolder() || !ZipSafePath::IsCanonicalEntryName(name))
            continue;
        const std::string path = (box / name).string();
        struct stat st {};
        // A folder entry of the same name made the folder first.
        if (folders.count(name) && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        switch (enginefuzz::CompareWithDisk(expected, i, path)) {
        case enginefuzz::OnDisk::Same:
            break;
        case enginefuzz::OnDisk::Absent:
            if (removed)
                Fault("the archive was removed without entry " + name);
            break;
        case enginefuzz::OnDisk::Differs:
            Fault("entry " + name + " came out other than the archive holds it");
        case enginefuzz::OnDisk::Unreadable:
            Fault("entry " + name + " came out, but the library alone cannot read it");
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A failure of the machine around the input skips it; only the code under test ends a run.
    return tervax::test::FuzzInput([&] { return RunInput(data, size); });
}
