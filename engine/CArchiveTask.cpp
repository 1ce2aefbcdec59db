#include "engine/CArchiveTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <set>

#include "engine/CFileFindEnh.h"
#include "engine/CFileTools.h"
#include "engine/DiskSteps.h"
#include "engine/DurableTree.h"
#include "platform/FileLock.h"
#include "platform/FileUtil.h"
#include "zip/ZipArchive.h"
#include "zip/ZipParallelEntries.h"
#include "zip/ZipSafePath.h"

namespace engine {

using namespace disk;

CArchiveTask::CArchiveTask(int row, IJobList& list, IJobHost& host) : m_row(row), m_list(list), m_host(host) {}

CArchiveTask::~CArchiveTask() = default;

void CArchiveTask::ReportProgress(std::uint64_t bytes)
{
    for (; m_progress && bytes > 0; bytes -= std::min<std::uint64_t>(bytes, 0x7fffffff))
        m_progress->Callback(static_cast<int>(std::min<std::uint64_t>(bytes, 0x7fffffff)));
}

void CArchiveTask::Fail(const std::string& rowText, const std::string& message, MessageIcon icon)
{
    m_succeeded = false;
    m_failure = rowText;
    if (!message.empty())
        m_host.ShowMessage(message, kCaption, icon);
}

int CArchiveTask::Run()
{
    m_progress = std::make_unique<ZipWork::CProgressData>(m_list, m_row);
    m_succeeded = false;
    m_failure.clear();
    if (m_operation == "Extract")
        ExtractArchive();
    else if (m_operation == "Create")
        CreateArchive();
    return 1;
}

bool CArchiveTask::SafeOpen(CZipArchive& archive, const std::string& path, int mode, std::uint32_t volumeSize)
{
    try {
        archive.SetBufferSizes(kWriteBuffer, kDataBuffer, kSearchBuffer);
        if (archive.OpenArchive(path, mode, volumeSize))
            return true;
        Fail("Lock failed: the archive cannot be created", "CANN'T LOCK FILE", MessageIcon::Error);
    } catch (const std::exception& error) {
        m_failure = "Lock failed: the archive cannot be created (" + Describe(error).text + ")";
        m_host.ShowMessage("CANN'T LOCK FILE", "FAILED", MessageIcon::Error);
    }
    return false;
}

void CArchiveTask::SafeClose(CZipArchive& archive, bool keepDirectory)
{
    try {
        archive.CloseArchive(keepDirectory ? CZipArchive::afWriteDir : CZipArchive::afNoException);
    } catch (const std::exception&) {
        try {
            archive.CloseArchive(CZipArchive::afAfterException);
        } catch (const std::exception&) {
        }
    }
}

// Where an entry's name lands below the extraction folder: the components
// the library writes to, so that two spellings of one path compare equal.
static std::string TargetOf(const std::string& name)
{
    std::string target;
    for (const std::string& part : ZipSafePath::Components(name))
        target += (target.empty() ? "" : "/") + part;
    return target;
}

// Whether an entry found on disk can be stored and removed afterwards.
static bool Storable(const CAddInfo& info, std::string* error)
{
    std::string why;
    if (info.kind == platform::PathKind::Special)
        why = " is a special file (pipe, socket or device) and cannot be stored";
    else if (info.mountRoot)
        why = " is a mount point, which cannot be removed after it is stored";
    if (why.empty())
        return true;
    if (error)
        *error = info.path + why;
    return false;
}

bool CArchiveTask::CollectTree(const std::string& folder, AddList& list, std::string* error)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    ZipWork::CFileFindEnh finder;
    if (!finder.FindFile(base)) {
        if (error)
            *error = "The folder " + base + " cannot be read: " + platform::ErrnoText(finder.LastError());
        return false;
    }
    AddList files;
    AddList folders;
    while (finder.FindNextFile()) {
        if (finder.IsDots())
            continue;
        auto info = std::make_unique<CAddInfo>();
        if (!DescribePath(finder.GetFilePath(), *info)) {
            if (error)
                *error = finder.GetFilePath() + " cannot be read: " + platform::ErrnoText(errno);
            return false;
        }
        if (!Storable(*info, error))
            return false;
        (info->folder ? folders : files).push_back(std::move(info));
    }
    if (finder.LastError() != 0) {
        if (error)
            *error = "The folder " + base + " cannot be read: " + platform::ErrnoText(finder.LastError());
        return false;
    }
    for (auto& file : files)
        list.push_back(std::move(file));
    for (auto& sub : folders) {
        const std::string path = sub->path;
        list.push_back(std::move(sub));
        if (!CollectTree(path, list, error))
            return false;
    }
    return true;
}

bool CArchiveTask::BuildAddList(const std::string& item, AddList& list, std::string* error)
{
    auto top = std::make_unique<CAddInfo>();
    if (!DescribePath(item, *top)) {
        if (error)
            *error = item + " cannot be read: " + platform::ErrnoText(errno);
        return false;
    }
    if (!Storable(*top, error))
        return false;
    const bool folder = top->folder;
    list.push_back(std::move(top));
    return !folder || CollectTree(item, list, error);
}

bool CArchiveTask::VerifyArchive(const std::string& path, const std::string& root, const AddList* expected,
                                 std::string* error)
{
    const std::string password = m_host.ArchivePassword();
    std::vector<int> files;
    std::vector<std::uint64_t> sizes;
    CZipArchive archive;
    try {
        archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
        const int count = archive.GetEntryCount();
        if (expected && static_cast<size_t>(count) != expected->size()) {
            *error = "the archive holds " + std::to_string(count) + " entries instead of " +
                     std::to_string(expected->size());
            return false;
        }
        for (int i = 0; i < count; ++i) {
            CZipFileHeader header;
            if (!archive.GetEntryInfo(header, i)) {
                *error = "entry " + std::to_string(i) + " cannot be read";
                return false;
            }
            const std::string name = StripSeparators(header.GetFileName());
            if (expected) {
                const CAddInfo& info = *(*expected)[static_cast<size_t>(i)];
                if (name != Relative(root, info.path) || header.IsFolder() != info.folder ||
                    (info.kind == platform::PathKind::File && header.m_uUncomprSize != info.fullSize)) {
                    *error = "entry " + name + " does not match " + info.path;
                    return false;
                }
            }
            if (!header.IsFolder()) {
                files.push_back(i);
                sizes.push_back(header.m_uUncomprSize);
            }
        }
        archive.CloseArchive();
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        SafeClose(archive, false);
        return false;
    }
    // Every entry decrypted, inflated and CRC-checked, on every core.
    try {
        CZipParallelEntries(path, password)
            .Run(
                files, sizes,
                [](CZipArchive& reader, int index) {
                    if (!reader.TestEntry(index, kChunk)) {
                        CZipFileHeader header;
                        reader.GetEntryInfo(header, index);
                        throw std::runtime_error("entry " + StripSeparators(header.GetFileName()) + " cannot be read back");
                    }
                },
                [this](std::uint64_t bytes) { ReportProgress(bytes); });
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        return false;
    }
    return true;
}

bool CArchiveTask::CoveredByArchive(const std::string& path, const std::string& root, const AddList& list,
                                    std::string* error, bool exact)
{
    std::map<std::string, CZipFileHeader> entries;
    CZipArchive archive;
    try {
        archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
        for (int i = 0; i < archive.GetEntryCount(); ++i) {
            CZipFileHeader header;
            if (archive.GetEntryInfo(header, i))
                entries[StripSeparators(header.GetFileName())] = header;
        }
        archive.CloseArchive();
    } catch (const std::exception& e) {
        *error = Describe(e).text;
        SafeClose(archive, false);
        return false;
    }
    if (exact && entries.size() != list.size()) {
        *error = "the archive and " + (list.empty() ? root : list.front()->path) + " do not hold the same entries";
        return false;
    }
    for (const auto& info : list) {
        const auto found = entries.find(Relative(root, info->path));
        bool same = found != entries.end() && found->second.IsFolder() == info->folder &&
                    found->second.IsSymlink() == (info->kind == platform::PathKind::Symlink);
        if (same && info->kind == platform::PathKind::File)
            same = found->second.m_uUncomprSize == info->fullSize;
        // Same name and size is not enough: a file edited in place since
        // the archive was made must not be removed as if it were stored.
        if (same && !info->folder) {
            std::uint32_t crc = 0;
            same = ContentCrc(info->path, info->kind == platform::PathKind::Symlink, crc) &&
                   crc == found->second.m_uCrc32;
        }
        if (!same) {
            *error = info->path + " is not in the archive as it is on disk";
            return false;
        }
    }
    return true;
}

bool CArchiveTask::RemoveStored(const AddList& list, std::string* error)
{
    // Folders of the tree need owner write and search permission to be
    // emptied; they are ours to change, the parent folder is not.
    std::vector<std::pair<std::string, mode_t>> opened;
    for (const auto& info : list) {
        if (!info->folder)
            continue;
        struct stat st {};
        if (::lstat(info->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU &&
            ::chmod(info->path.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0)
            opened.emplace_back(info->path, st.st_mode & 07777);
    }
    bool ok = true;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const CAddInfo& info = **it;
        if (info.folder) {
            if (::rmdir(info.path.c_str()) != 0 && errno != ENOENT) {
                if (ok && error)
                    *error = info.path + " cannot be removed: " + platform::ErrnoText(errno);
                ok = false;
            }
            continue;
        }
        if (!SameAsOnDisk(info)) {
            if (ok && error)
                *error = info.path + " changed after it was stored and was kept";
            ok = false;
            continue;
        }
        if (::unlink(info.path.c_str()) != 0) {
            if (ok && error)
                *error = info.path + " cannot be removed: " + platform::ErrnoText(errno);
            ok = false;
        }
    }
    // Folders that stay (around something kept) get their own bits back.
    for (const auto& [path, mode] : opened) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ::chmod(path.c_str(), mode);
    }
    return ok;
}

int CArchiveTask::CreateArchive()
{
    if (!m_fileList || m_fileList->size() < 2) {
        Fail("Lock failed: nothing to lock", {});
        return 0;
    }
    const std::string root = (*m_fileList)[0];
    const std::string item = (*m_fileList)[1];
    const JobPaths paths = JobPaths::From(item);
    const std::string temp = paths.LockTemp();
    const std::string password = m_host.ArchivePassword();

    AddList list;
    std::string error;
    if (const std::string own = ProgramFolderWithin(item); !own.empty()) {
        error = item + " holds the program's own files (" + own + ") and cannot be locked";
        Fail("Lock failed: " + error, error);
        return 0;
    }
    if (!BuildAddList(item, list, &error)) {
        Fail("Lock failed: " + error, error);
        return 0;
    }

    RemoveLeftover(temp);
    CZipArchive archive;
    if (!SafeOpen(archive, temp, CZipArchive::zipCreate, 0)) {
        RemoveLeftover(temp);
        return 0;
    }
    archive.RegisterCallback(m_progress.get(), CZipArchive::cbAll);
    archive.SetBasePath(root);
    archive.SetStartWriteBackArchive();

    double total = 0;
    for (const auto& info : list)
        total += static_cast<double>(info->fullSize);
    m_progress->SetTotal(total * 2);  // stored, then read back

    auto abandon = [&](const std::string& rowText, const std::string& message) {
        SafeClose(archive, false);
        archive.RegisterCallback(nullptr, CZipArchive::cbAll);
        RemoveLeftover(temp);
        Fail(rowText, message);
        return 0;
    };

    for (const auto& info : list) {
        try {
            if (m_password && !archive.SetArchivePassword(password))
                return abandon("Lock failed: the archive password cannot be used",
                               "The archive password holds characters that cannot be used.");
            errno = 0;
            const bool added = archive.AddFile(info->path, m_level, m_fullPath, kSmartFlags, kChunk);
            archive.SetArchivePassword();
            if (!added) {
                const int err = errno;
                const std::string why = info->path + " cannot be read" + (err ? " (" + platform::ErrnoText(err) + ")" : "");
                return abandon("Lock failed: " + why, why);
            }
            if (!SameAsOnDisk(*info)) {
                const std::string why = info->path + " changed or vanished during the lock";
                return abandon("Lock failed: " + why, why);
            }
        } catch (const std::exception& e) {
            const Problem problem = Describe(e);
            if (problem.noSpace)
                return abandon("Lock failed: " + std::string(kNoSpace), kNoSpace);
            return abandon("Lock failed: " + info->path + ": " + problem.text, info->path + ": " + problem.text);
        }
    }
    try {
        archive.CloseArchive();
    } catch (const std::exception& e) {
        const Problem problem = Describe(e);
        return abandon("Lock failed: " + (problem.noSpace ? std::string(kNoSpace) : problem.text),
                       problem.noSpace ? kNoSpace : problem.text);
    }
    archive.RegisterCallback(nullptr, CZipArchive::cbAll);

    if (!platform::FsyncPath(temp)) {
        const int err = errno;
        RemoveLeftover(temp);
        const std::string why = IsNoSpace(err) ? kNoSpace : "the archive cannot be written: " + platform::ErrnoText(err);
        Fail("Lock failed: " + why, why);
        return 0;
    }
    if (!VerifyArchive(temp, root, &list, &error)) {
        RemoveLeftover(temp);
        Fail("Lock failed: the archive does not read back: " + error, "The archive does not read back: " + error);
        return 0;
    }
    // Anything added, changed or removed since the list was made stays plain.
    AddList again;
    std::string againError;
    bool unchanged = BuildAddList(item, again, &againError) && again.size() == list.size();
    for (size_t i = 0; unchanged && i < list.size(); ++i) {
        const CAddInfo& was = *list[i];
        const CAddInfo& now = *again[i];
        unchanged = now.path == was.path && now.kind == was.kind && now.inode == was.inode &&
                    (was.folder || (now.fullSize == was.fullSize && now.mtimeNs == was.mtimeNs));
    }
    if (!unchanged) {
        RemoveLeftover(temp);
        const std::string why = item + " changed during the lock";
        Fail("Lock failed: " + why, why);
        return 0;
    }

    // From here a later run finishes the removal if this one is cut short.
    if (!WriteMarker(paths.RemovalMarker())) {
        const int err = errno;
        RemoveLeftover(temp);
        const std::string why = IsNoSpace(err) ? kNoSpace : "cannot write " + paths.RemovalMarker() + ": " + platform::ErrnoText(err);
        Fail("Lock failed: " + why, why);
        return 0;
    }
    if (RenameNoReplace(temp, m_archivePath) != 0) {
        const int err = errno;
        RemoveLeftover(temp);
        RemoveLeftover(paths.RemovalMarker());
        const std::string why = err == EEXIST ? m_archivePath + " already exists and was kept"
                                              : "the archive cannot be put in place: " + platform::ErrnoText(err);
        Fail("Lock failed: " + why, why);
        return 0;
    }
    platform::FsyncParentDir(m_archivePath);

    if (!RemoveStored(list, &error)) {
        Fail("Lock incomplete: the archive is complete but " + error,
             "The archive is complete, but the plain item could not be removed completely: " + error,
             MessageIcon::Warning);
        return 0;
    }
    RemoveLeftover(paths.RemovalMarker());
    platform::FsyncParentDir(m_archivePath);
    m_progress->Show();
    m_succeeded = true;
    return 0;
}

int CArchiveTask::ExtractArchive()
{
    const JobPaths paths = JobPaths::From(m_archivePath);
    const std::string temp = paths.UnlockTemp();
    const std::string password = m_host.ArchivePassword();
    std::string destination = m_destination.empty() ? paths.parent : m_destination;

    // Another program holding the archive keeps it as it is.
    platform::FileLock hold;
    if (!hold.HoldExisting(m_archivePath)) {
        const int err = errno;
        const std::string why = err == EWOULDBLOCK ? "the archive is in use by another program"
                                                   : "the archive cannot be opened: " + platform::ErrnoText(err);
        Fail("Unlock failed: " + why, "Unlock failed: " + why);
        return 0;
    }

    RemoveLeftover(temp);
    if (::mkdir(temp.c_str(), 0700) != 0) {
        const int err = errno;
        const std::string why = IsNoSpace(err) ? kNoSpace : "cannot create " + temp + ": " + platform::ErrnoText(err);
        Fail("Unlock failed: " + why, why);
        return 0;
    }
    auto abandon = [&](const std::string& why) {
        RemoveLeftover(temp);
        Fail("Unlock failed: " + why, "Unlock failed: " + why);
        return 0;
    };

    CZipArchive archive;
    std::vector<CZipFileHeader> headers;
    try {
        archive.OpenArchive(m_archivePath, CZipArchive::zipOpenReadOnly);
    } catch (const std::exception& e) {
        return abandon("the archive cannot be opened: " + Describe(e).text);
    }
    archive.RegisterCallback(m_progress.get(), CZipArchive::cbAll);
    const int count = archive.GetEntryCount();
    double total = 0;
    headers.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        archive.GetEntryInfo(headers[static_cast<size_t>(i)], i);
        if (!headers[static_cast<size_t>(i)].IsFolder())
            total += headers[static_cast<size_t>(i)].m_uUncomprSize;
    }
    m_progress->SetTotal(total);

    // Folders first, here: writable until everything is inside; their own
    // bits and times are applied at the end. Then the names of the files are
    // checked, all before anything is extracted.
    std::vector<int> files;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> durable;  // extracted files to be made durable
    std::vector<std::string> folders{temp};
    std::set<std::string> seen;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            const CZipFileHeader& header = headers[static_cast<size_t>(i)];
            if (header.IsFolder() != (pass == 0))
                continue;
            const std::string name = header.GetFileName();
            const std::string relative = StripSeparators(name);
            std::string why;
            if (header.IsFolder()) {
                if (!SafeRelativeName(relative))
                    why = "entry " + name + " would be written outside the folder";
                else if (!MakeFolderChain(temp, relative, &why))
                    why = "entry " + name + ": " + why;
                else
                    folders.push_back(temp + "/" + TargetOf(relative));
            } else if (const std::string where = TargetOf(relative);
                       !seen.insert(where).second || platform::PathExists(temp + "/" + where)) {
                // A name that comes twice (in any spelling, "a//b" or "./a/b")
                // would replace what another entry wrote, and that data would
                // go with the archive.
                why = "entry " + name + " is in the archive more than once";
            } else {
                files.push_back(i);
                sizes.push_back(header.m_uUncomprSize);
                if (!header.IsSymlink())
                    durable.push_back(temp + "/" + where);
            }
            if (!why.empty()) {
                archive.RegisterCallback(nullptr, CZipArchive::cbAll);
                SafeClose(archive, false);
                return abandon(why);
            }
        }
    }
    archive.RegisterCallback(nullptr, CZipArchive::cbAll);
    SafeClose(archive, false);

    // The files, each to its own path, on every core; their write-back
    // starts as each is closed.
    std::string failedName;
    std::mutex failedMutex;
    try {
        CZipParallelEntries(m_archivePath, password)
            .Run(
                files, sizes,
                [&](CZipArchive& reader, int index) {
                    const std::string& name = headers[static_cast<size_t>(index)].GetFileName();
                    try {
                        reader.SetStartWriteBack();
                        if (!reader.ExtractEntry(index, temp, true, nullptr, kChunk))
                            throw std::runtime_error("cannot be extracted");
                    } catch (...) {
                        std::lock_guard<std::mutex> lock(failedMutex);
                        if (failedName.empty())
                            failedName = name;
                        throw;
                    }
                },
                [this](std::uint64_t bytes) { ReportProgress(bytes); });
    } catch (const std::exception& e) {
        const Problem problem = Describe(e);
        if (problem.noSpace) {
            RemoveLeftover(temp);
            Fail("Unlock failed: entry " + failedName + ": " + kNoSpace, kNoSpace);
            return 0;
        }
        return abandon("entry " + failedName + ": " + problem.text);
    }

    // Deepest first, so that a folder's time is set after its contents.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        const std::string relative = StripSeparators(it->GetFileName());
        if (it->IsFolder() && relative.find('/') != std::string::npos && SafeRelativeName(relative))
            ApplyFolderEntry(temp + "/" + relative, *it);
    }
    // Every folder that names something extracted, including those made on
    // the way to an entry without an entry of their own.
    std::set<std::string> parents(folders.begin() + 1, folders.end());
    std::vector<std::string> named(folders.begin() + 1, folders.end());
    for (const int index : files)
        named.push_back(temp + "/" + TargetOf(headers[static_cast<size_t>(index)].GetFileName()));
    for (std::string& path : named) {
        for (auto cut = path.rfind('/'); cut != std::string::npos && cut > temp.size(); cut = path.rfind('/')) {
            path.resize(cut);
            parents.insert(path);
        }
    }
    folders.assign(1, temp);
    folders.insert(folders.end(), parents.begin(), parents.end());
    std::string syncError;
    if (!MakeDurable(durable, folders, &syncError))
        return abandon("the extracted files cannot be made durable: " + syncError);

    // Move what came out into place, all or nothing.
    std::vector<std::string> names;
    {
        ZipWork::CFileFindEnh finder;
        if (!finder.FindFile(temp))
            return abandon(temp + " cannot be read: " + platform::ErrnoText(finder.LastError()));
        while (finder.FindNextFile())
            if (!finder.IsDots())
                names.push_back(finder.GetFileName());
    }
    const std::string folder = destination == "/" ? "" : destination;
    for (const auto& name : names)
        if (platform::PathExists(folder + "/" + name))
            return abandon(folder + "/" + name + " already exists and was kept");
    // From here a later run finishes the deletion if this one is cut short.
    if (!WriteMarker(paths.UnlockMarker())) {
        const int err = errno;
        return abandon(IsNoSpace(err) ? std::string(kNoSpace) : "cannot write " + paths.UnlockMarker() + ": " + platform::ErrnoText(err));
    }
    std::vector<std::string> moved;
    for (const auto& name : names) {
        if (RenameNoReplace(temp + "/" + name, folder + "/" + name) != 0) {
            const int err = errno;
            for (const auto& back : moved)
                RenameNoReplace(folder + "/" + back, temp + "/" + back);
            RemoveLeftover(paths.UnlockMarker());
            return abandon(name + " cannot be moved into " + destination + ": " + platform::ErrnoText(err));
        }
        moved.push_back(name);
    }
    // A folder without write permission cannot be moved; its bits come now.
    for (const auto& header : headers) {
        const std::string relative = StripSeparators(header.GetFileName());
        if (header.IsFolder() && relative.find('/') == std::string::npos && SafeRelativeName(relative)) {
            ApplyFolderEntry(folder + "/" + relative, header);
            platform::FsyncPath(folder + "/" + relative);
        }
    }
    platform::FsyncPath(destination);
    ::rmdir(temp.c_str());

    if (::unlink(m_archivePath.c_str()) != 0) {
        Fail("Unlock incomplete: the item is back but the archive cannot be removed: " + platform::ErrnoText(errno),
             {}, MessageIcon::Warning);
        return 0;
    }
    hold.Release();
    RemoveLeftover(paths.UnlockMarker());
    platform::FsyncParentDir(m_archivePath);
    m_progress->Show();
    m_succeeded = true;
    return 0;
}

}  // namespace engine
