#include "engine/UnlockSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/ArchiveProtection.h"
#include "engine/ArchiveCheck.h"
#include "engine/ArchiveProof.h"
#include "engine/CArchiveTask.h"
#include "engine/CFileTools.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "engine/DurableTree.h"
#include "engine/FaultPoint.h"
#include "engine/TreeCollector.h"
#include "engine/WriteBackStarter.h"
#include "platform/FileUtil.h"
#include "platform/MoveNoReplace.h"
#include "zip/ZipArchive.h"
#include "zip/ZipParallelEntries.h"
#include "zip/ZipSafePath.h"

namespace engine {

using namespace disk;

namespace {

// How many characters of `relative` name folders that `previous` (a folder
// whose whole chain exists) also passes through: whole components only,
// and never `relative` itself.
std::size_t SharedFolders(const std::string& previous, const std::string& relative)
{
    std::size_t shared = 0;
    for (std::size_t cut = relative.find('/'); cut != std::string::npos; cut = relative.find('/', cut + 1)) {
        if (cut > previous.size() || previous.compare(0, cut, relative, 0, cut) != 0 ||
            (cut < previous.size() && previous[cut] != '/'))
            break;
        shared = cut;
    }
    return shared;
}

// A damaged entry is one the library could not decode; anything else (a
// full disk, a folder that cannot be written) stops the whole unlock.
bool IsDamage(const std::exception& error)
{
    const auto* zip = dynamic_cast<const CZipException*>(&error);
    return zip && !dynamic_cast<const CZipFileException*>(&error) && zip->GetCause() != CZipException::unsafeName;
}

bool IsPasswordError(const std::exception& error)
{
    const auto* zip = dynamic_cast<const CZipException*>(&error);
    return zip && zip->GetCause() == CZipException::badPassword;
}

}  // namespace

UnlockSteps::UnlockSteps(std::string archivePath, std::string destination, ArchiveSecrets secrets,
                         ZipWork::CProgressData& progress)
    : m_archivePath(std::move(archivePath)),
      m_destination(std::move(destination)),
      m_secrets(std::move(secrets)),
      m_paths(JobPaths::From(m_archivePath)),
      m_temp(m_paths.UnlockTemp()),
      m_progress(progress)
{
    if (m_destination.empty())
        m_destination = m_paths.parent;
}

bool UnlockSteps::Fail(const std::string& why, const std::string& message)
{
    m_failure = {"Unlock failed: " + why, message.empty() ? "Unlock failed: " + why : message, MessageIcon::Error, {}};
    return false;
}

bool UnlockSteps::Abandon(const std::string& why)
{
    if (m_madeTemp)
        HelperFiles::RemoveWorkFolder(m_temp);
    m_madeTemp = false;
    return Fail(why);
}

bool UnlockSteps::StopAsked() const
{
    return m_cancel && m_cancel->Cancelled();
}

bool UnlockSteps::StopNow()
{
    m_interrupted = true;
    return Abandon("interrupted");
}

bool UnlockSteps::StillOurs() const
{
    return HelperFiles::IdOf(m_temp) == m_tempId;
}

std::string UnlockSteps::Vanished() const
{
    return m_temp + " vanished or was replaced during the unlock";
}

bool UnlockSteps::Hold()
{
    // Another program holding the archive keeps it as it is.
    if (m_hold.HoldExisting(m_archivePath))
        return true;
    const int err = errno;
    return Fail(err == EWOULDBLOCK ? "the archive is in use by another program"
                                   : "the archive cannot be opened: " + platform::ErrnoText(err));
}

bool UnlockSteps::ReadHeaders()
{
    CloseArchive();
    m_archive = std::make_unique<CZipArchive>();
    try {
        m_archive->OpenArchive(m_archivePath, CZipArchive::zipOpenReadOnly);
    } catch (const std::exception& e) {
        CloseArchive();
        return Fail("the archive cannot be opened: " + Describe(e).text);
    }
    return true;
}

void UnlockSteps::CloseArchive()
{
    if (m_archive)
        CArchiveTask::SafeClose(*m_archive, false);
    m_archive.reset();
}

bool UnlockSteps::CheckNames()
{
    if (EntryCount() == 0)
        return Fail("the archive holds nothing");
    std::set<std::string> files;
    for (const CZipFileHeader& header : Entries()) {
        const std::string name = header.GetFileName();
        const std::string relative = StripSeparators(name);
        if (!ZipSafePath::IsCanonicalEntryName(relative))
            return Fail("entry " + name + " would be written outside the folder");
        const auto parts = ZipSafePath::Components(relative);
        if (parts.front() != m_paths.name)
            return Fail("the archive holds " + name + ", which is not part of " + m_paths.name +
                        "; nothing was written");
        for (size_t i = 1; i < parts.size(); ++i)
            if (JobPaths::IsHelperName(parts[i]))
                return Fail("entry " + name + " has the name of one of the program's work files; nothing was written");
        // A name that comes twice would replace what an earlier entry
        // wrote, and that data would go with the archive.
        if (!header.IsFolder() && !files.insert(relative).second)
            return Fail("entry " + name + " is in the archive more than once");
    }
    return true;
}

bool UnlockSteps::CheckProtection()
{
    using tervax::ProtectionKind;
    const ProtectionKind kind = tervax::ArchiveProtection::Of(*m_archive);
    m_classic = kind == ProtectionKind::Classic;
    m_unproven = m_classic || kind == ProtectionKind::StrongUnsealed;
    m_refused = true;  // until proven otherwise
    if (kind == ProtectionKind::Mixed || kind == ProtectionKind::BadComment)
        return Fail(tervax::kChangedAfterLock);
    m_refused = false;
    try {
        if (!m_classic)
            m_secrets.FitTo(m_archivePath);
    } catch (const std::exception& e) {
        return Fail("the archive cannot be opened: " + Describe(e).text);
    }
    if (kind != ProtectionKind::StrongSealed)
        return true;
    if (m_secrets.key.Empty())
        return Fail(kNoArchiveKey);
    try {
        using Proof = tervax::ArchiveProtection::SealProof;
        const Proof proof = tervax::ArchiveProtection::Prove(m_archivePath, m_secrets.key.View());
        if (proof == Proof::Holds)
            return true;
        m_refused = proof == Proof::Broken;
        return Fail(m_refused ? tervax::kChangedAfterLock : kOtherArchiveKey);
    } catch (const std::exception& e) {
        return Fail("the archive cannot be opened: " + Describe(e).text);
    }
}

bool UnlockSteps::Inspect()
{
    m_inspected = ReadHeaders() && CheckNames() && CheckProtection();
    return m_inspected;
}

bool UnlockSteps::Extract()
{
    if (!m_inspected && !Inspect())
        return false;
    if (StopAsked())
        return StopNow();
    double total = 0;
    for (const CZipFileHeader& header : Entries())
        if (!header.IsFolder())
            total += static_cast<double>(header.m_uUncomprSize);
    // Known before any work: what the archive holds must fit beside it.
    if (ClearlyShort(m_destination, static_cast<std::uint64_t>(total)))
        return Fail(kNoSpace, kNoSpace);
    m_progress.SetTotal(total);

    if (!HelperFiles::MakeWorkFolder(m_temp)) {
        const int err = errno;
        const std::string why = IsNoSpace(err) ? kNoSpace : "cannot create " + m_temp + ": " + platform::ErrnoText(err);
        return Fail(why, why);
    }
    m_madeTemp = true;
    m_tempId = HelperFiles::IdOf(m_temp);
    m_syncFd.Reset(::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (m_syncFd.Get() >= 0 && !DurableByOneSync(m_syncFd.Get(), static_cast<std::size_t>(EntryCount())))
        m_syncFd.Reset();
    if (!ExtractEntries())
        return false;
    if (!StillOurs())
        return Abandon(Vanished());
    if (StopAsked())
        return StopNow();

    // Deepest first, so that a folder's time is set after its contents.
    for (int i = EntryCount() - 1; i >= 0; --i) {
        const CZipFileHeader& header = Entry(i);
        const std::string relative = StripSeparators(header.GetFileName());
        if (header.IsFolder() && relative.find('/') != std::string::npos &&
            !ApplyFolderEntry(m_temp + "/" + relative, header))
            NoteUnkeptMode(relative, header);
    }
    std::string syncError;
    if (OneSync()) {
        if (!MakeDurableAtOnce(m_syncFd.Get(), m_temp, &syncError))
            return Abandon("the extracted files cannot be made durable: " + syncError);
        if (StopAsked())
            return StopNow();
        return true;
    }
    // Each file and folder that came out.
    const std::set<std::string> damaged(m_damaged.begin(), m_damaged.end());
    std::vector<std::string> files;
    std::set<std::string> parents;
    for (const CZipFileHeader& header : Entries()) {
        const std::string relative = StripSeparators(header.GetFileName());
        if (damaged.count(relative))
            continue;
        std::string path = m_temp + "/" + relative;
        if (header.IsFolder())
            parents.insert(path);
        else if (!header.IsSymlink())
            files.push_back(path);
        for (auto cut = path.rfind('/'); cut != std::string::npos && cut > m_temp.size(); cut = path.rfind('/')) {
            path.resize(cut);
            parents.insert(path);
        }
    }
    std::vector<std::string> folders{m_temp};
    folders.insert(folders.end(), parents.begin(), parents.end());
    if (!MakeDurable(files, folders, &syncError))
        return Abandon("the extracted files cannot be made durable: " + syncError);
    if (StopAsked())
        return StopNow();
    return true;
}

bool UnlockSteps::MakeFolders(std::vector<int>& files)
{
    // Folders first, in archive order: made here, writable until everything
    // is inside; their own bits and times are applied at the end. A folder
    // shares most of its path with the one before it, whose whole chain was
    // just made or checked inside this job's own work folder.
    std::string previous;
    for (int i = 0; i < EntryCount(); ++i) {
        const CZipFileHeader& header = Entry(i);
        if (!header.IsFolder()) {
            files.push_back(i);
            continue;
        }
        if (!StillOurs())
            return Abandon(Vanished());
        if (StopAsked())
            return StopNow();
        const std::string relative = StripSeparators(header.GetFileName());
        std::string why;
        if (!MakeFolderChain(m_temp, relative, &why, SharedFolders(previous, relative))) {
            const int err = errno;
            if (!DiskRefuses(err))
                return Abandon("entry " + header.GetFileName() + ": " + why);
            m_unkept[relative] = WhyDiskRefuses(relative, false, err);
            m_damaged.push_back(relative);
            continue;
        }
        m_progress.Entry(relative + "/");
        previous = relative;
    }
    // What lies inside a folder the disk refused cannot come out either.
    std::erase_if(files, [&](int index) {
        const std::string relative = StripSeparators(Entry(index).GetFileName());
        for (auto cut = relative.rfind('/'); cut != std::string::npos; cut = relative.rfind('/', cut - 1)) {
            const std::string folder = relative.substr(0, cut);
            if (m_unkept.count(folder)) {
                m_unkept[relative] = "it is inside " + folder + ", which this disk cannot hold";
                m_damaged.push_back(relative);
                return true;
            }
            if (cut == 0)
                break;
        }
        return false;
    });
    return true;
}

bool UnlockSteps::ExtractEntries()
{
    for (const CZipFileHeader& header : Entries())
        if (header.IsAes() && m_secrets.key.Empty())
            return Abandon(kNoArchiveKey);
    std::vector<int> files;
    if (!MakeFolders(files))
        return false;
    std::vector<std::uint64_t> sizes;
    for (int index : files)
        sizes.push_back(Entry(index).m_uUncomprSize);

    // Files and links on every core, each to its own file. A damaged entry
    // is noted and the others still come out; anything else (a full disk, a
    // folder that cannot be written, a work folder that vanished) stops all.
    struct Stop {
        std::string why;
        bool noSpace = false;
    };
    std::string_view password;  // one of m_secrets' own: no copy of the key
    for (const CZipFileHeader& header : Entries())
        if (header.IsEncrypted()) {
            password = m_secrets.For(header);
            break;
        }
    std::mutex mutex;
    std::vector<EntryDamage> damage;
    // One record a file, each written by the thread that extracted it.
    std::vector<CZipArchive::ExtractedFile> written(static_cast<size_t>(EntryCount()));
    std::atomic<bool> anyOpened{false};  // an encrypted entry came out: the password is right
    WriteBackStarter writeBack(m_syncFd.Get());
    const auto job = [&](CZipArchive& archive, int index) {
        const CZipFileHeader& header = Entry(index);
        if (!StillOurs())
            throw Stop{Vanished()};
        if (StopAsked())
            throw Stop{"interrupted"};
        if (!OneSync())
            archive.SetStartWriteBack();  // the fsyncs at the end then wait for little
        // Entries under another secret than the first (none in archives we
        // write) have it set for themselves.
        const bool other = header.IsEncrypted() && m_secrets.For(header) != password;
        if (other)
            archive.SetArchivePassword(m_secrets.For(header));
        std::string problem;
        bool refused = false;
        bool changed = false;
        try {
            const bool done = archive.ExtractEntry(index, m_temp, true, nullptr, CArchiveTask::kChunk);
            if (other)
                archive.SetArchivePassword(password);
            if (done) {
                if (header.IsEncrypted())
                    anyOpened = true;
                written[static_cast<size_t>(index)] = archive.LastExtracted();
                writeBack.Wrote(header.m_uUncomprSize);
                if (archive.LastExtracted().modeRefused) {
                    std::lock_guard<std::mutex> lock(mutex);
                    NoteUnkeptMode(StripSeparators(header.GetFileName()), header);
                }
                m_progress.Entry(header.GetFileName());
                return;
            }
            problem = "cannot be extracted";
        } catch (const std::exception& e) {
            if (other)
                archive.SetArchivePassword(password);
            const Problem described = Describe(e);
            // A file that cannot be made because the work folder went away
            // is told as what happened to the folder.
            if (!StillOurs())
                throw Stop{Vanished()};
            if (described.noSpace)
                throw Stop{"entry " + header.GetFileName() + ": " + kNoSpace, true};
            if (const auto* file = dynamic_cast<const CZipFileException*>(&e); file && DiskRefuses(file->GetOsError())) {
                const std::string relative = StripSeparators(header.GetFileName());
                CFileTools::RemovePath(m_temp + "/" + relative);
                std::lock_guard<std::mutex> lock(mutex);
                damage.push_back({static_cast<size_t>(index),
                                  WhyDiskRefuses(relative, header.IsSymlink(), file->GetOsError()), false, false, true});
                return;
            }
            if (!IsDamage(e))
                throw Stop{"entry " + header.GetFileName() + ": " + described.text};
            problem = described.text;
            refused = IsPasswordError(e);
            // A failed verifier is a wrong key or a changed entry: told
            // apart once every entry was tried.
            changed = !refused && ArchiveCheck::ChangedAfterLock(header, e);
        }
        CFileTools::RemovePath(m_temp + "/" + StripSeparators(header.GetFileName()));
        std::lock_guard<std::mutex> lock(mutex);
        damage.push_back({static_cast<size_t>(index), std::move(problem), refused, changed});
    };
    try {
        CZipParallelEntries entries(*m_archive, password);
        entries.SetSideBySide();
        entries.SetAesKeyCache(m_secrets.entryKeys.get());
        entries.Run(files, sizes, job, [this](std::uint64_t bytes) { m_progress.Add(bytes); });
    } catch (const Stop& stop) {
        if (StopAsked())
            return StopNow();
        if (!stop.noSpace)
            return Abandon(stop.why);
        Abandon({});
        return Fail(stop.why, kNoSpace);
    } catch (const std::exception& e) {
        return Abandon("the archive cannot be opened: " + Describe(e).text);
    }

    std::erase_if(written, [](const CZipArchive::ExtractedFile& file) { return file.inode == 0; });
    std::sort(written.begin(), written.end(),
              [](const CZipArchive::ExtractedFile& a, const CZipArchive::ExtractedFile& b) { return a.inode < b.inode; });
    m_written = std::move(written);

    return NoteDamage(damage, anyOpened);
}

bool UnlockSteps::NoteDamage(std::vector<EntryDamage>& damage, bool anyOpened)
{
    // Named in archive order, whichever thread met them first.
    std::sort(damage.begin(), damage.end(), [](const EntryDamage& a, const EntryDamage& b) { return a.index < b.index; });
    // The password check of the traditional cipher is one byte: with a wrong
    // password one entry in 256 passes it and then fails as damaged data. So
    // the password is wrong when the check refused an entry and none opened,
    // whatever the other entries failed with.
    // A strong entry's verifier that fails under a key its seal proved, or
    // beside an entry that opened, was changed after the archive was locked
    // (its salt or the verifier itself), as its data would be.
    std::string passwordProblem;
    for (const EntryDamage& d : damage) {
        const CZipFileHeader& header = Entry(static_cast<int>(d.index));
        const bool keyProven = header.IsAes() && !m_unproven;
        // This computer's archive key is not the one the archive was made
        // with: the way back is the same as without a key.
        if (d.password && passwordProblem.empty() && !keyProven)
            passwordProblem = header.IsAes() ? std::string(kOtherArchiveKey)
                                             : "entry " + header.GetFileName() + ": " + d.problem;
        m_damaged.push_back(StripSeparators(header.GetFileName()));
        if (d.refusedByDisk)
            m_unkept[m_damaged.back()] = d.problem;
        if (d.changed || (d.password && header.IsAes()))
            m_changed.insert(m_damaged.back());
    }
    if (!passwordProblem.empty() && !anyOpened)
        return Abandon(passwordProblem);
    return true;
}

bool UnlockSteps::MoveIntoPlace()
{
    if (!StillOurs())
        return Abandon(Vanished());
    const std::string from = m_temp + "/" + m_paths.name;
    const std::string to = (m_destination == "/" ? "" : m_destination) + "/" + m_paths.name;
    if (!platform::PathExists(from)) {
        if (m_damaged.empty())
            return Abandon("nothing came out of the archive");
        HelperFiles::RemoveWorkFolder(m_temp);
        m_madeTemp = false;
        return true;  // every entry was damaged; the archive says so below
    }
    if (platform::PathExists(to))
        return Abandon(to + " already exists and was kept");
    // The last moment at which stopping leaves nothing changed.
    if (StopAsked())
        return StopNow();
    // From here a later run finishes the deletion if this one is cut short;
    // the marker names the item and the archive, so it speaks for no other.
    // An unlock that keeps its archive needs none.
    const std::string marker = m_paths.UnlockMarker();
    if (!KeepsArchive()) {
        MarkerRecord record;
        record.kind = MarkerRecord::Kind::Unlock;
        if (const auto id = HelperFiles::IdOf(m_archivePath))
            record.archive = *id;
        if (const auto stamp = HelperFiles::StampOf(m_archivePath))
            record.stamp = *stamp;
        if (const auto id = HelperFiles::IdOf(from))
            record.item = *id;
        if (!HelperFiles::WriteMarker(marker, record)) {
            const int err = errno;
            return Abandon(IsNoSpace(err) ? std::string(kNoSpace)
                                          : "cannot write " + marker + ": " + platform::ErrnoText(err));
        }
    }
    if (platform::MoveNoReplace(from, to) != 0) {
        const int err = errno;
        if (!KeepsArchive())
            ::unlink(marker.c_str());
        return Abandon(m_paths.name + " cannot be moved into " + m_destination + ": " + platform::ErrnoText(err));
    }
    if (FaultPoint::Cut("unlock:item-in-place"))
        return Fail("cut short");
    ApplyTopFolder();
    platform::FsyncPath(m_destination);
    HelperFiles::RemoveWorkFolder(m_temp);
    m_madeTemp = false;
    return true;
}

void UnlockSteps::ApplyTopFolder()
{
    // After the move: a folder without write permission cannot be moved.
    const std::string path = (m_destination == "/" ? "" : m_destination) + "/" + m_paths.name;
    for (const CZipFileHeader& header : Entries()) {
        if (header.IsFolder() && StripSeparators(header.GetFileName()) == m_paths.name) {
            if (!ApplyFolderEntry(path, header))
                NoteUnkeptMode(m_paths.name, header);
            platform::FsyncPath(path);
        }
    }
}

void UnlockSteps::NoteUnkeptMode(const std::string& name, const CZipFileHeader& header)
{
    const unsigned bits = (header.m_uExternalAttr >> 16) & 07777;
    char mode[8];
    std::snprintf(mode, sizeof mode, " %04o", bits);
    m_unkept[name] = std::string("this disk cannot keep its permissions") + (bits ? mode : "");
}

bool UnlockSteps::DropArchive()
{
    // The check below reads the archive again; the directory held since the
    // extraction would only double what an archive of many files takes.
    CloseArchive();
    const std::string marker = m_paths.UnlockMarker();
    if (KeepsArchive()) {
        // A top folder whose bits the disk refused is known only after the
        // move, when the marker was already written.
        ::unlink(marker.c_str());
        std::string damaged, changed, unkept;
        for (const auto& name : m_damaged) {
            if (m_unkept.count(name))
                continue;
            std::string& names = m_changed.count(name) ? changed : damaged;
            names += (names.empty() ? "" : ", ") + name;
        }
        for (const auto& [name, why] : m_unkept)
            unkept += (unkept.empty() ? "" : "; ") + name + ": " + why;
        std::string what;
        if (!changed.empty())
            what = "entries changed after it was locked stayed in the archive (" + changed + ")";
        if (!damaged.empty())
            what += (what.empty() ? "" : "; ") + std::string("damaged entries stayed in the archive (") + damaged + ")";
        if (!unkept.empty())
            what += (what.empty() ? "" : "; ") +
                    std::string("entries this disk cannot hold as they were stayed in the archive (") + unkept + ")";
        const std::string why =
            what + "; the rest is back in " + m_paths.plain + ", and the archive was kept beside it";
        m_failure = {"Unlock incomplete: " + why, "Unlock incomplete: " + why, MessageIcon::Warning, {}};
        return false;
    }
    // The archive goes only when what now stands at the item's place holds
    // every entry of it exactly. A file this job wrote and nobody touched
    // since holds its entry's data (checked against the CRC as it was
    // written and made durable): only the others are read again.
    AddList list;
    std::string error;
    if (!TreeCollector::Build(m_paths.plain, list, &error) ||
        !ArchiveCheck::Covers(m_archivePath, m_destination, list, true, m_secrets, &error,
                              [this](const CAddInfo& info) { return StillAsWritten(info); })) {
        ::unlink(marker.c_str());
        m_failure = {"Unlock incomplete: the archive was kept: " + error, {}, MessageIcon::Warning, {}};
        return false;
    }
    if (::unlink(m_archivePath.c_str()) != 0) {
        const int err = errno;
        ::unlink(marker.c_str());
        // Another user's archive in a sticky folder (as /tmp) is hers to remove.
        const std::string owner = ArchiveProof::OtherOwner(m_archivePath);
        m_failure = {"Unlock incomplete: " + m_paths.plain + " is back whole, but the archive cannot be removed (" +
                         platform::ErrnoText(err) + (owner.empty() ? "" : "; it belongs to " + owner) +
                         "); the archive was kept",
                     {}, MessageIcon::Warning, {}};
        return false;
    }
    m_hold.Release();
    ::unlink(marker.c_str());
    platform::FsyncParentDir(m_archivePath);
    return true;
}

bool UnlockSteps::StillAsWritten(const CAddInfo& info) const
{
    if (info.kind != platform::PathKind::File)
        return false;
    const auto found = std::lower_bound(
        m_written.begin(), m_written.end(), info.inode,
        [](const CZipArchive::ExtractedFile& file, std::uint64_t inode) { return file.inode < inode; });
    if (found == m_written.end() || found->inode != info.inode)
        return false;
    // Its ctime moves with any write, truncation or change of times. `info`
    // is the statx of the walk that just listed what stands there now.
    return info.device == found->device && info.ctimeNs == found->ctimeNs;
}

bool UnlockSteps::FinishInterrupted()
{
    // A seal that no longer holds keeps the archive, whatever the item beside it holds.
    if (!ReadHeaders() || !CheckProtection())
        return false;
    ApplyTopFolder();
    return DropArchive();
}

}  // namespace engine
