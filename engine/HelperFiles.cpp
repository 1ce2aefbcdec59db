#include "engine/HelperFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/CFileTools.h"
#include "engine/FaultPoint.h"
#include "core/CMD5.h"
#include "platform/FileUtil.h"
#include "platform/MoveNoReplace.h"
#include "platform/UniqueFd.h"

namespace engine {

namespace {

constexpr const char* kSignature = HelperFiles::kSignature;
constexpr size_t kMaxMarker = 4096;

// Reads a small regular file without following a link; nullopt otherwise.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxMarker) {
        std::string bytes(kMaxMarker + 1, '\0');
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<size_t>(n));
            text = std::move(bytes);
        }
    }
    ::close(fd);
    return text;
}

// Writes a new file (never an existing one) and makes it and its folder durable.
bool WriteNew(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         platform::FsyncFd(fd);
    const int err = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        errno = err ? err : ENOSPC;
        return false;
    }
    return platform::FsyncParentDir(path);
}

// Whether `path` is an empty regular file (not followed through a link).
bool EmptyFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// A work folder is made under a name of the program's own and renamed once
// its stamp is durable, so a folder under a work-folder name without a
// stamp is always a user's. What a cut leaves is that staging folder.
std::string StagingOf(const std::string& workFolder)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(NameHash(CFileTools::GetFileName(workFolder))));
    return CFileTools::GetParentPath(workFolder) + "/.____dwl." + hex + ".tvxnew";
}

// The names a folder holds but `kept` (and "." and ".."); none when it
// cannot be read as a folder.
std::optional<std::vector<std::string>> NamesBut(const std::string& folder, const char* kept)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != kept)
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// What a power cut between creating the staging folder and renaming it
// leaves: the folder holding nothing but (part of) its stamp. Removing it
// loses no byte.
bool CutShortStaging(const std::string& path)
{
    const auto others = NamesBut(path, HelperFiles::kStampName);
    bool onlyStamp = others && others->empty();
    if (onlyStamp) {
        const auto stamp = ReadSmallFile(path + "/" + HelperFiles::kStampName);
        onlyStamp = !stamp || stamp->empty() || *stamp == kSignature;
    }
    return onlyStamp;
}

void RemoveCutShortStaging(const std::string& staging)
{
    if (CutShortStaging(staging)) {
        ::unlink((staging + "/" + HelperFiles::kStampName).c_str());
        ::rmdir(staging.c_str());
    }
}

bool StartsWithSignature(const std::string& text)
{
    return text.compare(0, std::strlen(kSignature), kSignature) == 0;
}

// Whether a work folder holds the stamp that proves this program made it.
bool Stamped(const std::string& folder)
{
    const auto stamp = ReadSmallFile(folder + "/" + HelperFiles::kStampName);
    return stamp && StartsWithSignature(*stamp);
}

// An empty marker beside a stamped work folder of the same item: a power
// cut came after the marker's name was durable and before its record was
// (a job writes its marker while its work folder still stands).
bool CutShortMarker(const JobPaths& paths, const std::string& marker)
{
    return EmptyFile(marker) && (Stamped(paths.LockTemp()) || Stamped(paths.UnlockTemp()));
}

}  // namespace

std::optional<FileId> HelperFiles::IdOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<ArchiveStamp> HelperFiles::StampOf(const std::string& path)
{
    constexpr std::uint64_t kTail = 64 * 1024;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tail = std::min(size, kTail);
    std::string bytes(tail, '\0');
    if (::pread(fd.Get(), bytes.data(), tail, static_cast<off_t>(size - tail)) != static_cast<ssize_t>(tail))
        return std::nullopt;
    CMD5 md5;
    md5.Compute(bytes);
    return ArchiveStamp{size, md5.HexDigest()};
}

bool HelperFiles::SameArchive(const MarkerRecord& record, const std::string& path)
{
    if (!record.stamp.digest.empty())
        return StampOf(path) == std::optional<ArchiveStamp>(record.stamp);
    return IdOf(path) == std::optional<FileId>(record.archive);
}

bool HelperFiles::MakeWorkFolder(const std::string& path)
{
    const std::string staging = StagingOf(path);
    if (::mkdir(staging.c_str(), 0700) != 0)
        return false;
    if (!WriteNew(staging + "/" + kStampName, kSignature) || platform::MoveNoReplace(staging, path) != 0) {
        const int err = errno;
        ::unlink((staging + "/" + kStampName).c_str());
        ::rmdir(staging.c_str());
        errno = err;
        return false;
    }
    return true;
}

HelperState HelperFiles::WorkFolderState(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return HelperState::Missing;
    if (!S_ISDIR(st.st_mode))
        return HelperState::Foreign;
    return Stamped(path) ? HelperState::Ours : HelperState::Foreign;
}

namespace {

// Removes what a folder holds but the one name kept. False when something stays.
bool EmptyAllBut(const std::string& folder, const char* kept)
{
    const auto names = NamesBut(folder, kept);
    if (!names)
        return false;
    bool ok = true;
    for (const std::string& name : *names)
        ok = CFileTools::RemovePath(folder + "/" + name) && ok;
    return ok;
}

}  // namespace

void HelperFiles::RemoveWorkFolder(const std::string& path)
{
    if (WorkFolderState(path) != HelperState::Ours)
        return;
    // The stamp goes last, and only under the staging name: a crash at any
    // moment leaves a stamped work folder or a staging folder holding at
    // most its stamp, both known as the program's, never an unstamped
    // folder the next run must take for a user's.
    if (!EmptyAllBut(path, kStampName) || FaultPoint::Cut("work-folder:emptied"))
        return;
    const std::string staging = StagingOf(path);
    RemoveCutShortStaging(staging);
    if (platform::MoveNoReplace(path, staging) != 0 || FaultPoint::Cut("work-folder:staged"))
        return;
    ::unlink((staging + "/" + kStampName).c_str());
    if (FaultPoint::Cut("work-folder:unstamped"))
        return;
    ::rmdir(staging.c_str());
}

namespace {

// A marker's bytes. Markers of earlier versions end after the two identities.
std::string MarkerText(const MarkerRecord& record, bool withStamp)
{
    char body[256];
    const char* kind = record.kind == MarkerRecord::Kind::Removal ? "remove" : "unlock";
    const auto ad = static_cast<unsigned long long>(record.archive.device);
    const auto ai = static_cast<unsigned long long>(record.archive.inode);
    const auto id = static_cast<unsigned long long>(record.item.device);
    const auto ii = static_cast<unsigned long long>(record.item.inode);
    if (withStamp)
        std::snprintf(body, sizeof body, "%s %llu %llu %llu %llu %llu %s\n", kind, ad, ai, id, ii,
                      static_cast<unsigned long long>(record.stamp.size),
                      record.stamp.digest.empty() ? "-" : record.stamp.digest.c_str());
    else
        std::snprintf(body, sizeof body, "%s %llu %llu %llu %llu\n", kind, ad, ai, id, ii);
    return std::string(kSignature) + body;
}

}  // namespace

bool HelperFiles::WriteMarker(const std::string& path, const MarkerRecord& record)
{
    return WriteNew(path, MarkerText(record, true));
}

std::optional<MarkerRecord> HelperFiles::ReadMarker(const std::string& path)
{
    const auto text = ReadSmallFile(path);
    if (!text || !StartsWithSignature(*text))
        return std::nullopt;
    char kind[16] = {};
    char digest[33] = {};
    unsigned long long ad = 0, ai = 0, id = 0, ii = 0, size = 0;
    const int fields = std::sscanf(text->c_str() + std::strlen(kSignature), "%15s %llu %llu %llu %llu %llu %32s", kind,
                                   &ad, &ai, &id, &ii, &size, digest);
    if (fields != 5 && fields != 7)
        return std::nullopt;
    MarkerRecord record;
    if (std::strcmp(kind, "remove") == 0)
        record.kind = MarkerRecord::Kind::Removal;
    else if (std::strcmp(kind, "unlock") == 0)
        record.kind = MarkerRecord::Kind::Unlock;
    else
        return std::nullopt;
    record.archive = {ad, ai};
    record.item = {id, ii};
    if (fields == 7)
        record.stamp = {size, std::strcmp(digest, "-") != 0 ? digest : ""};
    // Only the exact bytes the program writes: a user's file that merely
    // begins like a marker is never taken for one, nor removed as stale.
    if (*text != MarkerText(record, fields == 7))
        return std::nullopt;
    return record;
}

HelperState HelperFiles::MarkerState(const std::string& path)
{
    if (!platform::PathExists(path))
        return HelperState::Missing;
    return ReadMarker(path) ? HelperState::Ours : HelperState::Foreign;
}

bool HelperFiles::MadeByProgram(const std::string& path)
{
    // A job lock file holds the signature alone.
    const auto text = ReadSmallFile(path);
    return WorkFolderState(path) == HelperState::Ours || MarkerState(path) == HelperState::Ours ||
           (text && *text == kSignature) ||
           (CFileTools::GetFileName(path).starts_with(".____dwl.") && path.ends_with(".tvxnew") && CutShortStaging(path));
}

std::string HelperFiles::ForeignHelper(const JobPaths& paths)
{
    for (const std::string& folder : {paths.LockTemp(), paths.UnlockTemp()})
        if (WorkFolderState(folder) == HelperState::Foreign)
            return folder;
    for (const std::string& marker : {paths.RemovalMarker(), paths.UnlockMarker()})
        if (MarkerState(marker) == HelperState::Foreign && !CutShortMarker(paths, marker))
            return marker;
    return {};
}

void HelperFiles::RemoveLeftovers(const JobPaths& paths)
{
    for (const std::string& marker : {paths.RemovalMarker(), paths.UnlockMarker()})
        if (CutShortMarker(paths, marker))
            ::unlink(marker.c_str());
    for (const std::string& folder : {paths.LockTemp(), paths.UnlockTemp()}) {
        RemoveWorkFolder(folder);
        RemoveCutShortStaging(StagingOf(folder));
    }
}

}  // namespace engine
