#include "engine/ArchiveCheck.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/CArchiveTask.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "platform/ParallelFor.h"
#include "zip/ZipArchive.h"
#include "zip/ZipCodec.h"
#include "zip/ZipParallelEntries.h"

namespace engine {

using namespace disk;

bool ArchiveCheck::ChangedAfterLock(const CZipFileHeader& header, const std::exception& error)
{
    const auto* zip = dynamic_cast<const CZipException*>(&error);
    if (!header.IsAes() || !zip || dynamic_cast<const CZipFileException*>(&error))
        return false;
    switch (zip->GetCause()) {
    case CZipException::badPassword:   // salt or password verifier
    case CZipException::badAuthCode:   // data or authentication code
    case CZipException::badZipFile:    // data descriptor, or data cut short
    case CZipException::badCrc:
    case CZipException::dataError:
    case CZipException::streamError:
    case CZipException::bufError:
        return true;
    default:
        return false;
    }
}

namespace {

// Reads a strong entry under the archive's key: a failure that means it was
// changed after it was locked is said so, by name, whatever part of the
// entry was changed. A wrong key fails every entry's verifier the same way,
// so a failed verifier is told as both.
// (Not for the read-back of a lock: that archive was not locked yet.)
template <typename Read>
void ReadingEntry(const CZipFileHeader& header, Read&& read)
{
    try {
        read();
    } catch (const std::exception& e) {
        if (!ArchiveCheck::ChangedAfterLock(header, e))
            throw;
        const std::string name = StripSeparators(header.GetFileName());
        const auto* zip = dynamic_cast<const CZipException*>(&e);
        if (zip->GetCause() == CZipException::badPassword)
            throw std::runtime_error("entry " + name +
                                     " does not open with this archive key (another key made it, or it was changed "
                                     "after it was locked)");
        throw std::runtime_error("entry " + name + " was changed after it was locked");
    }
}

}  // namespace

bool ArchiveCheck::ReadBack(const std::string& path, const std::string& root, const AddList* expected,
                            const ArchiveSecrets& secrets, ZipWork::CProgressData* progress, std::string* error,
                            const CZipKeyCheckpoints* keys, const CZipEarlyCheck* early)
{
    std::vector<int> files;
    std::vector<std::uint64_t> sizes;
    std::string_view password;  // an archive we wrote has one secret for all its entries
    CZipArchive archive;
    try {
        archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
        const int count = archive.GetEntryCount();
        if (expected && static_cast<size_t>(count) != expected->size()) {
            *error = "the archive holds " + std::to_string(count) + " entries instead of " +
                     std::to_string(expected->size());
            return false;
        }
        files.reserve(static_cast<size_t>(count));
        sizes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const CZipFileHeader header = archive.GetEntryHeader(i);
            if (expected) {
                const CAddInfo& info = (*expected)[static_cast<size_t>(i)];
                const std::string name = StripSeparators(header.GetFileName());
                // The kind too: a file whose attributes came back as a link's
                // would be restored as a link to its own content. A folder
                // holds no data, so sizes there are a change, not ours.
                if (name != Relative(root, std::string(info.path)) || header.IsFolder() != info.folder ||
                    header.IsSymlink() != (info.kind == platform::PathKind::Symlink) ||
                    (info.kind == platform::PathKind::File && header.m_uUncomprSize != info.fullSize) ||
                    (info.folder && (header.m_uComprSize != 0 || header.m_uUncomprSize != 0))) {
                    *error = "entry " + name + " does not match " + std::string(info.path);
                    return false;
                }
            }
            if (!header.IsFolder()) {
                if (header.IsEncrypted() && password.empty())
                    password = secrets.For(header);
                files.push_back(i);
                sizes.push_back(header.m_uUncomprSize);
            }
        }
        // Every entry decrypted, inflated and CRC-checked, on every core,
        // each reader through this archive's directory. What the early check
        // passed needs only its headers read; a large entry it must read in
        // full is decrypted on every core from the writer's keys.
        CZipParallelEntries entries(archive, password);
        entries.SetAesKeyCache(secrets.entryKeys.get());
        entries.Run(
            files, sizes,
            [keys, early](CZipArchive& reader, int index) {
                reader.UseKeyCheckpoints(keys);
                reader.UseEarlyCheck(early);
                if (!reader.TestEntry(index, CArchiveTask::kChunk))
                    throw std::runtime_error("entry " + StripSeparators(reader.GetEntryHeader(index).GetFileName()) +
                                             " cannot be read back");
            },
            [progress](std::uint64_t bytes) {
                if (progress)
                    progress->Add(bytes);
            });
        archive.CloseArchive();
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        CArchiveTask::SafeClose(archive, false);
        return false;
    }
    return true;
}

namespace {

// What the comparisons need of each entry, not the whole header: an
// archive of many files is held here once more.
struct Facts {
    bool folder;
    bool symlink;
    bool crcStored;  // AE-2 stores none: its data, read with the key, gives it
    int index;
    std::uint64_t size;
    std::uint32_t crc;
};

// The entries of an open archive by name. Throws when it cannot be read.
std::map<std::string, Facts> ReadFacts(CZipArchive& archive)
{
    std::map<std::string, Facts> entries;
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        CZipFileHeader header;
        if (!archive.GetEntryInfo(header, i))
            continue;
        const bool crcStored = !(header.IsAes() && header.m_uAesVersion == 2 && !header.IsFolder());
        entries[StripSeparators(header.GetFileName())] = {header.IsFolder(), header.IsSymlink(), crcStored, i,
                                                          header.m_uUncomprSize, header.m_uCrc32};
    }
    return entries;
}

// Fills in the CRC an AE-2 entry leaves out, from its data read with the
// key. Throws when the archive cannot be read.
void CompleteCrc(CZipArchive& archive, const ArchiveSecrets& secrets, Facts& facts, std::unique_ptr<char[]>& buffer)
{
    if (facts.crcStored)
        return;
    if (!buffer)
        buffer = std::make_unique<char[]>(CArchiveTask::kChunk);
    CZipFileHeader header;
    archive.GetEntryInfo(header, facts.index);
    archive.SetArchivePassword(secrets.For(header));
    archive.UseAesKeyCache(secrets.entryKeys.get());
    facts.crc = 0;
    ReadingEntry(header, [&] {
        if (archive.OpenEntryForRead(facts.index)) {
            while (const std::uint32_t n = archive.ReadEntry(buffer.get(), CArchiveTask::kChunk))
                facts.crc = ZipCodec::Crc32(facts.crc, buffer.get(), n);
            archive.CloseEntryAfterRead();
        }
    });
    archive.SetArchivePassword();
    facts.crcStored = true;
}

// A file on disk beside the entry it should match.
struct Content {
    const CAddInfo* info;
    Facts* facts;
};

// The CRCs AE-2 leaves out, of the entries still to be compared only; then
// the archive is let go. Throws when it cannot be read.
void CompleteCrcs(CZipArchive& archive, const ArchiveSecrets& secrets, const std::vector<Content>& contents)
{
    std::unique_ptr<char[]> buffer;
    for (const Content& content : contents)
        CompleteCrc(archive, secrets, *content.facts, buffer);
    archive.CloseArchive();
}

// Same name and size is not enough: a file edited in place since the
// archive was made must not be taken for what it stores.
bool HoldsEntryData(const Content& content, std::vector<char>& buffer)
{
    std::uint32_t crc = 0;
    return ContentCrc(std::string(content.info->path), content.info->kind == platform::PathKind::Symlink, crc, buffer) &&
           crc == content.facts->crc;
}

}  // namespace

bool ArchiveCheck::Covers(const std::string& path, const std::string& root, const AddList& list, bool exact,
                          const ArchiveSecrets& secrets, std::string* error, const KnownContent& known)
{
    std::map<std::string, Facts> entries;
    CZipArchive archive;
    try {
        archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
        entries = ReadFacts(archive);
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        CArchiveTask::SafeClose(archive, false);
        return false;
    }
    // Folders that the archive holds only as part of longer names.
    std::set<std::string> implied;
    if (exact)
        for (const auto& [name, facts] : entries)
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
                implied.insert(name.substr(0, slash));
    // Names, kinds and sizes first; then the contents, on every core.
    std::vector<Content> contents;
    size_t matched = 0;
    for (const CAddInfo& info : list) {
        const std::string name = Relative(root, std::string(info.path));
        const auto found = entries.find(name);
        if (found == entries.end() && info.folder && implied.count(name))
            continue;
        bool same = found != entries.end() && found->second.folder == info.folder &&
                    found->second.symlink == (info.kind == platform::PathKind::Symlink);
        if (same && info.kind == platform::PathKind::File)
            same = found->second.size == info.fullSize;
        if (!same) {
            *error = std::string(info.path) + " is not in the archive as it is on disk";
            CArchiveTask::SafeClose(archive, false);
            return false;
        }
        // A file written from this archive's data (its CRC checked as it
        // was written) and untouched since holds that data.
        if (!info.folder && !(known && known(info)))
            contents.push_back({&info, &found->second});
        ++matched;
    }
    try {
        CompleteCrcs(archive, secrets, contents);
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        CArchiveTask::SafeClose(archive, false);
        return false;
    }
    const unsigned threads = platform::CoreCount();
    std::vector<std::vector<char>> buffers(threads);
    std::atomic<std::size_t> differs{contents.size()};
    platform::ParallelFor(contents.size(), threads, [&](std::size_t i, unsigned worker) {
        if (HoldsEntryData(contents[i], buffers[worker]))
            return true;
        for (std::size_t seen = differs.load(); i < seen && !differs.compare_exchange_weak(seen, i);) {
        }
        return false;
    });
    if (differs < contents.size()) {
        *error = std::string(contents[differs].info->path) + " is not in the archive as it is on disk";
        return false;
    }
    if (exact && matched != entries.size()) {
        *error = "the archive and " + (list.empty() ? root : std::string(list.front().path)) + " do not hold the same entries";
        return false;
    }
    return true;
}

std::optional<ArchiveCheck::Comparison> ArchiveCheck::Compare(const std::string& path, const std::string& root,
                                                             const AddList& list, const ArchiveSecrets& secrets,
                                                             std::string* error)
{
    Comparison result;
    std::vector<Content> contents;
    std::map<std::string, Facts> entries;
    CZipArchive archive;
    try {
        archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
        entries = ReadFacts(archive);
        for (const auto& [name, facts] : entries)
            result.archiveFiles += facts.folder ? 0 : 1;
        for (const CAddInfo& info : list) {
            if (info.folder)
                continue;
            ++result.itemFiles;
            const auto found = entries.find(Relative(root, std::string(info.path)));
            if (found != entries.end() && !found->second.folder &&
                found->second.symlink == (info.kind == platform::PathKind::Symlink) &&
                (info.kind != platform::PathKind::File || found->second.size == info.fullSize))
                contents.push_back({&info, &found->second});
        }
        CompleteCrcs(archive, secrets, contents);
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        CArchiveTask::SafeClose(archive, false);
        return std::nullopt;
    }
    const unsigned threads = platform::CoreCount();
    std::vector<std::vector<char>> buffers(threads);
    std::atomic<std::size_t> matching{0};
    platform::ParallelFor(contents.size(), threads, [&](std::size_t i, unsigned worker) {
        if (HoldsEntryData(contents[i], buffers[worker]))
            ++matching;
        return true;
    });
    result.matching = matching;
    return result;
}

}  // namespace engine
