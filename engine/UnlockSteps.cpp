#include "engine/UnlockSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/CArchiveTask.h"
#include "engine/CFileFindEnh.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "platform/FileUtil.h"
#include "zip/ZipArchive.h"
#include "zip/ZipSafePath.h"

namespace engine {

using namespace disk;

UnlockSteps::UnlockSteps(std::string archivePath, std::string destination, std::string password,
                         ZipWork::CProgressData& progress)
    : m_archivePath(std::move(archivePath)),
      m_destination(std::move(destination)),
      m_password(std::move(password)),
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
    RemoveLeftover(m_temp);
    return Fail(why);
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

bool UnlockSteps::Extract()
{
    RemoveLeftover(m_temp);
    if (::mkdir(m_temp.c_str(), 0700) != 0) {
        const int err = errno;
        const std::string why = IsNoSpace(err) ? kNoSpace : "cannot create " + m_temp + ": " + platform::ErrnoText(err);
        return Fail(why, why);
    }

    CZipArchive archive;
    try {
        archive.OpenArchive(m_archivePath, CZipArchive::zipOpenReadOnly);
    } catch (const std::exception& e) {
        return Abandon("the archive cannot be opened: " + Describe(e).text);
    }
    archive.RegisterCallback(&m_progress, CZipArchive::cbAll);
    auto abandon = [&](const std::string& why) {
        archive.RegisterCallback(nullptr, CZipArchive::cbAll);
        CArchiveTask::SafeClose(archive, false);
        return Abandon(why);
    };
    const int count = archive.GetEntryCount();
    double total = 0;
    m_headers.assign(static_cast<size_t>(count), CZipFileHeader());
    for (int i = 0; i < count; ++i) {
        archive.GetEntryInfo(m_headers[static_cast<size_t>(i)], i);
        if (!m_headers[static_cast<size_t>(i)].IsFolder())
            total += static_cast<double>(m_headers[static_cast<size_t>(i)].m_uUncomprSize);
    }
    m_progress.SetTotal(total);

    for (int i = 0; i < count; ++i) {
        const CZipFileHeader& header = m_headers[static_cast<size_t>(i)];
        const std::string name = header.GetFileName();
        if (header.IsFolder()) {
            // Folders are made here, writable until everything is inside;
            // their own bits and times are applied at the end.
            const std::string relative = StripSeparators(name);
            std::string why;
            if (!ZipSafePath::IsCanonicalEntryName(relative))
                why = "entry " + name + " would be written outside the folder";
            else if (!MakeFolderChain(m_temp, relative, &why))
                why = "entry " + name + ": " + why;
            if (!why.empty())
                return abandon(why);
            continue;
        }
        // A name that comes twice would replace what an earlier entry
        // wrote, and that data would go with the archive.
        if (platform::PathExists(m_temp + "/" + StripSeparators(name)))
            return abandon("entry " + name + " is in the archive more than once");
        try {
            if (header.IsEncrypted())
                archive.SetArchivePassword(m_password);
            const bool done = archive.ExtractEntry(i, m_temp, true, nullptr, CArchiveTask::kChunk);
            archive.SetArchivePassword();
            if (!done)
                return abandon("entry " + name + " cannot be extracted");
        } catch (const std::exception& e) {
            const Problem problem = Describe(e);
            if (problem.noSpace) {
                archive.RegisterCallback(nullptr, CZipArchive::cbAll);
                CArchiveTask::SafeClose(archive, false);
                RemoveLeftover(m_temp);
                return Fail("entry " + name + ": " + kNoSpace, kNoSpace);
            }
            return abandon("entry " + name + ": " + problem.text);
        }
    }
    archive.RegisterCallback(nullptr, CZipArchive::cbAll);
    CArchiveTask::SafeClose(archive, false);

    // Deepest first, so that a folder's time is set after its contents.
    for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it) {
        const std::string relative = StripSeparators(it->GetFileName());
        if (it->IsFolder() && relative.find('/') != std::string::npos && ZipSafePath::IsCanonicalEntryName(relative))
            ApplyFolderEntry(m_temp + "/" + relative, *it);
    }
    if (!SyncFileSystemOf(m_temp))
        return Abandon("the extracted files cannot be made durable: " + platform::ErrnoText(errno));
    return true;
}

bool UnlockSteps::MoveIntoPlace()
{
    // Move what came out into place, all or nothing.
    std::vector<std::string> names;
    {
        ZipWork::CFileFindEnh finder;
        if (!finder.FindFile(m_temp))
            return Abandon(m_temp + " cannot be read: " + platform::ErrnoText(finder.LastError()));
        while (finder.FindNextFile())
            if (!finder.IsDots())
                names.push_back(finder.GetFileName());
    }
    const std::string folder = m_destination == "/" ? "" : m_destination;
    for (const auto& name : names)
        if (platform::PathExists(folder + "/" + name))
            return Abandon(folder + "/" + name + " already exists and was kept");
    // From here a later run finishes the deletion if this one is cut short.
    const std::string marker = m_paths.UnlockMarker();
    if (!WriteMarker(marker)) {
        const int err = errno;
        return Abandon(IsNoSpace(err) ? std::string(kNoSpace) : "cannot write " + marker + ": " + platform::ErrnoText(err));
    }
    std::vector<std::string> moved;
    for (const auto& name : names) {
        if (RenameNoReplace(m_temp + "/" + name, folder + "/" + name) != 0) {
            const int err = errno;
            for (const auto& back : moved)
                RenameNoReplace(folder + "/" + back, m_temp + "/" + back);
            RemoveLeftover(marker);
            return Abandon(name + " cannot be moved into " + m_destination + ": " + platform::ErrnoText(err));
        }
        moved.push_back(name);
    }
    ApplyTopFolders(folder, m_headers);
    platform::FsyncPath(m_destination);
    ::rmdir(m_temp.c_str());
    return true;
}

void UnlockSteps::ApplyTopFolders(const std::string& folder, const std::vector<CZipFileHeader>& headers)
{
    for (const auto& header : headers) {
        const std::string relative = StripSeparators(header.GetFileName());
        if (header.IsFolder() && relative.find('/') == std::string::npos && ZipSafePath::IsCanonicalEntryName(relative)) {
            ApplyFolderEntry(folder + "/" + relative, header);
            platform::FsyncPath(folder + "/" + relative);
        }
    }
}

bool UnlockSteps::DropArchive()
{
    if (::unlink(m_archivePath.c_str()) != 0) {
        m_failure = {"Unlock incomplete: the item is back but the archive cannot be removed: " + platform::ErrnoText(errno),
                     {}, MessageIcon::Warning, {}};
        return false;
    }
    m_hold.Release();
    RemoveLeftover(m_paths.UnlockMarker());
    platform::FsyncParentDir(m_archivePath);
    return true;
}

}  // namespace engine
