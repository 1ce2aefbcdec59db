#include "engine/LockSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "engine/ArchiveCheck.h"
#include "engine/CArchiveTask.h"
#include "engine/CFileTools.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "engine/FaultPoint.h"
#include "engine/HelperFiles.h"
#include "engine/PathLock.h"
#include "engine/TreeCollector.h"
#include "platform/FileUtil.h"
#include "platform/ParallelFor.h"
#include "platform/MoveNoReplace.h"
#include "zip/ZipArchive.h"
#include "zip/ZipSeal.h"

namespace engine {

using namespace disk;

namespace {

// The least an archive can take: its end record, and per entry its two
// headers, its name twice and its data at deflate's best ratio.
constexpr std::uint64_t kEndRecord = 22;
constexpr std::uint64_t kEntryRecords = 30 + 46;
constexpr std::uint64_t kBestDeflateRatio = 1032;

}  // namespace

LockSteps::LockSteps(std::string item, std::string root, std::string archivePath, ArchiveSecrets secrets,
                     ZipWork::CProgressData& progress, LockOptions options)
    : m_item(std::move(item)),
      m_root(std::move(root)),
      m_archivePath(std::move(archivePath)),
      m_secrets(std::move(secrets)),
      m_paths(JobPaths::From(m_item)),
      m_temp(m_paths.LockTemp()),
      m_tempArchive(m_temp + "/" + CFileTools::GetFileName(m_archivePath)),
      m_progress(progress),
      m_options(options)
{
}

bool LockSteps::Fail(const std::string& why, const std::string& message)
{
    m_failure = {"Lock failed: " + why, message.empty() ? why : message, MessageIcon::Error, {}};
    return false;
}

bool LockSteps::Abandon(const std::string& why, const std::string& message)
{
    if (m_madeTemp)
        HelperFiles::RemoveWorkFolder(m_temp);
    m_madeTemp = false;
    return Fail(why, message);
}

bool LockSteps::StopAsked()
{
    return m_cancel && m_cancel->Cancelled();
}

bool LockSteps::StopNow()
{
    m_interrupted = true;
    return Abandon("interrupted");
}

bool LockSteps::OpenForCreate(CZipArchive& archive, const std::string& path, int mode, std::uint32_t volumeSize,
                              StepFailure& failure)
{
    try {
        archive.SetBufferSizes(CArchiveTask::kWriteBuffer, CArchiveTask::kDataBuffer, CArchiveTask::kSearchBuffer);
        if (archive.OpenArchive(path, mode, volumeSize))
            return true;
        failure = {"Lock failed: the archive cannot be created", "CANN'T LOCK FILE", MessageIcon::Error, "FAILED"};
    } catch (const std::exception& error) {
        failure = {"Lock failed: the archive cannot be created (" + Describe(error).text + ")", "CANN'T LOCK FILE",
                   MessageIcon::Error, "FAILED"};
    }
    return false;
}

bool LockSteps::Collect(AddList& list)
{
    std::string error;
    if (m_secrets.strong && m_options.password && m_secrets.key.Empty())
        return Fail("strong protection is on but the archive key is not available; enter the program password again");
    if (const std::string own = ProgramFolderWithin(m_item); !own.empty())
        return Fail(m_item + " holds the program's own files (" + own + ") and cannot be locked");
    // Known before any work: the archive's name must fit in the folder.
    const std::string archiveName = CFileTools::GetFileName(m_archivePath);
    if (const long most = NameMax(m_root); most > 0 && archiveName.size() > static_cast<size_t>(most))
        return Fail("the name " + m_paths.name + " is too long: its archive name would have " +
                    std::to_string(archiveName.size()) + " bytes, the folder allows " + std::to_string(most));
    if (!TreeCollector::Build(m_item, list, &error))
        return Fail(error);
    // A work-file name inside the item could not come back out of its
    // archive; most often it is a job's on an item inside this one.
    for (size_t i = 1; i < list.size(); ++i) {
        const std::string inner(list[i].path);
        if (!JobPaths::IsHelperName(CFileTools::GetFileName(inner)))
            continue;
        if (PathLock::Busy(CFileTools::GetParentPath(inner)))
            return Fail("a job on an item inside " + m_paths.name + " is running (it uses " + inner +
                        "); try again when it ends");
        if (HelperFiles::MadeByProgram(inner))
            return Fail(inner + " is left from an interrupted job on an item inside " + m_paths.name +
                        "; lock or unlock that item once to finish it, then lock " + m_paths.name);
        return Fail(inner + " has the name of one of the program's work files; rename it to lock " + m_paths.name);
    }
    double total = 0;
    std::uint64_t least = kEndRecord;
    for (const CAddInfo& info : list) {
        total += static_cast<double>(info.fullSize);
        least += kEntryRecords + 2 * (info.path.size() - std::min(info.path.size(), m_root.size())) +
                 info.fullSize / kBestDeflateRatio;
    }
    if (ClearlyShort(m_root, least))
        return Fail(kNoSpace);
    m_progress.SetTotal(total * 2);  // stored, then read back
    return true;
}

bool LockSteps::Write(const AddList& list)
{
    if (StopAsked())
        return StopNow();
    if (!HelperFiles::MakeWorkFolder(m_temp)) {
        const int err = errno;
        return Fail(IsNoSpace(err) ? kNoSpace : "cannot create " + m_temp + ": " + platform::ErrnoText(err));
    }
    m_madeTemp = true;
    CZipArchive archive;
    if (!OpenForCreate(archive, m_tempArchive, CZipArchive::zipCreate, 0, m_failure)) {
        const StepFailure failure = m_failure;
        Abandon({});
        m_failure = failure;
        return false;
    }
    archive.RegisterCallback(&m_progress, CZipArchive::cbAll);
    archive.SetBasePath(m_root);
    if (m_secrets.strong)
        archive.SetEncryptionMethod(CZipArchive::encWinZipAes256);
    archive.UseAesKeyCache(m_secrets.entryKeys.get());
    archive.SetStartWriteBackArchive();
    archive.SetRecordKeyCheckpoints();
    m_early = std::make_unique<CZipEarlyCheck>(m_tempArchive);
    archive.SetEarlyCheck(m_early.get());

    auto abandon = [&](const std::string& why, const std::string& message = {}) {
        m_progress.StopWhen(nullptr);
        CArchiveTask::SafeClose(archive, false);
        archive.RegisterCallback(nullptr, CZipArchive::cbAll);
        m_early.reset();
        // However the entry ended, a stop that was asked for is what happened.
        if (StopAsked())
            return StopNow();
        return Abandon(why, message);
    };
    // Inside a large entry too: the archive in the work folder is thrown away.
    m_progress.StopWhen(m_cancel);
    // Small files are read, deflated and (with the traditional cipher)
    // encrypted ahead on every core, or (strong) given their AES salts and
    // keys; this thread writes them in order.
    // Pointers into the list's own paths: no second copy of every name.
    std::vector<const char*> small(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == platform::PathKind::File && list[i].fullSize <= CZipPreparedFiles::kMaxSize)
            small[i] = list[i].c_path();
    CZipPreparedFiles prepared(small, m_options.level,
                               m_options.password && !m_secrets.strong ? m_secrets.ForWriting() : std::string_view(), 0,
                               m_options.password && m_secrets.strong ? m_secrets.entryKeys.get() : nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
        const CAddInfo* info = &list[i];
        if (StopAsked())
            return abandon({});
        try {
            if (m_options.password && !archive.SetArchivePassword(m_secrets.ForWriting()))
                return abandon("the archive password cannot be used",
                               "The archive password holds characters that cannot be used.");
            errno = 0;
            CZipAddRequest request(std::string(info->path), m_options.fullPath);
            request.m_iComprLevel = m_options.level;
            // The flags the path-only add has always forced, whatever it was
            // asked: which files are stored or deflated stays as it was.
            request.m_iSmartLevel = CZipArchive::zipsmSafeSmart;
            request.m_nBufSize = CArchiveTask::kChunk;
            request.m_pPrepared = prepared.Take(i);
            const bool added = archive.AddFile(request);
            archive.SetArchivePassword();
            if (!added) {
                const int err = errno;
                return abandon(std::string(info->path) + " cannot be read" + (err ? " (" + platform::ErrnoText(err) + ")" : ""));
            }
            if (!SameAsOnDisk(*info))
                return abandon(std::string(info->path) + " changed or vanished during the lock");
            m_progress.Entry(Relative(m_root, std::string(info->path)) + (info->folder ? "/" : ""));
        } catch (const std::exception& e) {
            const Problem problem = Describe(e);
            if (problem.noSpace)
                return abandon(kNoSpace);
            return abandon(std::string(info->path) + ": " + problem.text);
        }
    }
    m_progress.StopWhen(nullptr);
    try {
        archive.CloseArchive();
    } catch (const std::exception& e) {
        const Problem problem = Describe(e);
        return abandon(problem.noSpace ? std::string(kNoSpace) : problem.text);
    }
    archive.RegisterCallback(nullptr, CZipArchive::cbAll);
    m_keys = archive.TakeKeyCheckpoints();
    m_early->Finish();
    // The archive is no more readable than the least readable member: any
    // local user could otherwise read names and dates of a private tree (and,
    // in classic mode, its content with the shared archive password).
    // A disk without Unix modes (FAT) keeps what its mount options say.
    if (::chmod(m_tempArchive.c_str(), ArchiveMode(list)) != 0 && !DiskRefuses(errno)) {
        const int err = errno;
        return Abandon("the archive's permissions cannot be set: " + platform::ErrnoText(err));
    }
    if (Sealed()) {
        try {
            CZipSeal::Write(m_tempArchive, m_secrets.key.View());
        } catch (const std::exception& e) {
            const Problem problem = Describe(e);
            return Abandon(problem.noSpace ? std::string(kNoSpace) : "the archive cannot be sealed: " + problem.text);
        }
    }
    return true;
}

bool LockSteps::Seal(const AddList& list)
{
    // The archive's name in the work folder too: the rename out of it
    // relies on that entry.
    if (!platform::FsyncPath(m_tempArchive) || !platform::FsyncPath(m_temp)) {
        const int err = errno;
        return Abandon(IsNoSpace(err) ? kNoSpace : "the archive cannot be written: " + platform::ErrnoText(err));
    }
    if (StopAsked())
        return StopNow();
    std::string error;
    const bool readBack =
        ArchiveCheck::ReadBack(m_tempArchive, m_root, &list, m_secrets, &m_progress, &error, &m_keys, m_early.get());
    // Both served the read-back only: the second look at the tree below
    // takes their room (a record an entry) instead.
    m_early.reset();
    m_keys = {};
    if (!readBack)
        return Abandon("the archive does not read back: " + error, "The archive does not read back: " + error);
    // The seal is read back too: an unlock refuses an archive whose seal fails.
    try {
        if (Sealed() && CZipSeal::Check(m_tempArchive, m_secrets.key.View()) != CZipSeal::State::Valid)
            return Abandon("the archive's seal does not read back", "The archive's seal does not read back.");
    } catch (const std::exception& e) {
        return Abandon("the archive does not read back: " + Describe(e).text);
    }
    if (StopAsked())
        return StopNow();
    // Anything added, changed or removed since the list was made stays plain.
    AddList again;
    std::string againError;
    bool unchanged = TreeCollector::Build(m_item, again, &againError) && again.size() == list.size();
    for (size_t i = 0; unchanged && i < list.size(); ++i)
        unchanged = again[i].path == list[i].path && SameState(list[i], again[i]);
    if (!unchanged)
        return Abandon(m_item + " changed during the lock");
    return true;
}

bool LockSteps::Commit(const AddList& list)
{
    // The last moment at which stopping leaves nothing changed.
    if (StopAsked())
        return StopNow();
    // From here a later run finishes the removal if this one is cut short;
    // the marker names the archive, so it speaks for no other.
    const std::string marker = m_paths.RemovalMarker();
    MarkerRecord record;
    record.kind = MarkerRecord::Kind::Removal;
    if (const auto id = HelperFiles::IdOf(m_tempArchive))
        record.archive = *id;
    if (const auto stamp = HelperFiles::StampOf(m_tempArchive))
        record.stamp = *stamp;
    if (!HelperFiles::WriteMarker(marker, record)) {
        const int err = errno;
        return Abandon(IsNoSpace(err) ? kNoSpace : "cannot write " + marker + ": " + platform::ErrnoText(err));
    }
    if (platform::MoveNoReplace(m_tempArchive, m_archivePath) != 0) {
        const int err = errno;
        ::unlink(marker.c_str());
        return Abandon(err == EEXIST ? m_archivePath + " already exists and was kept"
                                     : "the archive cannot be put in place: " + platform::ErrnoText(err));
    }
    platform::FsyncParentDir(m_archivePath);
    if (FaultPoint::Cut("lock:archive-in-place"))
        return Fail("cut short");
    HelperFiles::RemoveWorkFolder(m_temp);
    m_madeTemp = false;

    std::string error;
    const Removal removal = RemoveStored(list, &error);
    if (removal == Removal::Cut)
        return Fail("cut short");
    const bool removed = removal == Removal::Done;
    // Whatever stayed, the marker goes: what is left is the user's to
    // decide, and the next request runs by its own rule.
    ::unlink(marker.c_str());
    platform::FsyncParentDir(m_archivePath);
    if (!removed) {
        m_failure = {"Lock incomplete: the archive is complete but " + error,
                     "The archive is complete, but the plain item could not be removed completely: " + error,
                     MessageIcon::Warning, {}};
        return false;
    }
    return true;
}

mode_t LockSteps::ArchiveMode(const AddList& list)
{
    mode_t readable = S_IRGRP | S_IROTH;
    for (const CAddInfo& info : list)
        if (info.kind != platform::PathKind::Symlink)  // a link's own bits mean nothing
            readable &= static_cast<mode_t>(info.mode);
    return S_IRUSR | S_IWUSR | readable;
}

LockSteps::Removal LockSteps::RemoveStored(const AddList& list, std::string* error)
{
    // Folders of the tree need owner write and search permission to be
    // emptied; they are ours to change, the parent folder is not.
    std::vector<std::pair<std::string, mode_t>> opened;
    std::vector<size_t> files;
    std::vector<std::vector<size_t>> levels;  // folders by depth
    for (size_t index = 0; index < list.size(); ++index) {
        const CAddInfo& info = list[index];
        if (!info.folder) {
            files.push_back(index);
            continue;
        }
        const auto depth = static_cast<size_t>(std::count(info.path.begin(), info.path.end(), '/'));
        if (levels.size() <= depth)
            levels.resize(depth + 1);
        levels[depth].push_back(index);
        struct stat st {};
        if (::lstat(info.c_path(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU &&
            ::chmod(info.c_path(), (st.st_mode & 07777) | S_IRWXU) == 0)
            opened.emplace_back(info.path, st.st_mode & 07777);
    }

    // The first problem in the order a single deepest-first pass would meet
    // it, whichever thread saw it: the later in the list, the sooner.
    std::mutex mutex;
    std::optional<size_t> first;
    std::string firstWhy;
    bool firstFromFile = false;
    auto note = [&](size_t index, std::string why, bool file) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first || (file && !firstFromFile) || (file == firstFromFile && index > *first)) {
            first = index;
            firstWhy = std::move(why);
            firstFromFile = file;
        }
    };
    std::atomic<bool> kept{false};  // something stayed; the rest still goes
    std::atomic<bool> cut{false};

    // Every unlink waits for the disk (a disk that discards frees each block
    // there and then); once the archive is durable and read back the order
    // does not matter, so they overlap on several threads. A file that
    // changed since it was stored is kept; an unlink that fails stops it all.
    const unsigned threads = platform::DiskWaitThreads();
    bool ok = platform::ParallelFor(files.size(), threads, [&](std::size_t i, unsigned) {
        const CAddInfo& info = list[files[i]];
        if (!SameAsOnDisk(info)) {
            note(files[i], std::string(info.path) + " changed after it was stored and was kept", true);
            kept = true;
            return true;
        }
        if (::unlink(info.c_path()) != 0) {
            note(files[i], std::string(info.path) + " cannot be removed: " + platform::ErrnoText(errno), true);
            return false;
        }
        if (FaultPoint::Cut("lock:removing")) {
            cut = true;
            return false;
        }
        return true;
    }, platform::WorkerGroup::Kind::DiskWait);
    // Folders once what they held is gone, deepest first, each depth on
    // several threads. One that stays around something kept says so.
    for (auto level = levels.rbegin(); ok && level != levels.rend(); ++level)
        ok = platform::ParallelFor(level->size(), threads, [&](std::size_t i, unsigned) {
            const CAddInfo& info = list[(*level)[i]];
            if (::rmdir(info.c_path()) != 0 && errno != ENOENT) {
                const int err = errno;
                note((*level)[i], std::string(info.path) + " cannot be removed: " + platform::ErrnoText(err), false);
                kept = true;
                return err == ENOTEMPTY || err == EEXIST;
            }
            if (FaultPoint::Cut("lock:removing")) {
                cut = true;
                return false;
            }
            return true;
        }, platform::WorkerGroup::Kind::DiskWait);
    if (cut)
        return Removal::Cut;  // as a crash would leave it: no clean-up
    // Folders that stay (around something kept) get their own bits back.
    for (const auto& [path, mode] : opened) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ::chmod(path.c_str(), mode);
    }
    if (ok && !kept)
        return Removal::Done;
    if (error)
        *error = firstWhy;
    return Removal::Failed;
}

}  // namespace engine
