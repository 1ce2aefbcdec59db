#include "engine/HelperFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/CFileTools.h"
#include "engine/FaultPoint.h"
#include "engine/HelperKey.h"
#include "engine/PathLock.h"
#include "core/CMD5.h"
#include "platform/FileUtil.h"
#include "platform/MoveNoReplace.h"
#include "platform/UniqueFd.h"
#include "platform/Hex.h"

namespace engine {

namespace {

constexpr const char* kSignature = HelperFiles::kSignature;
constexpr size_t kMaxMarker = 4096;

struct SmallFile {
    std::string bytes;
    bool owned = false;  // the user's own and writable by no one else
};

// Reads a small regular file without following a link; nullopt otherwise.
std::optional<SmallFile> ReadSmallFile(const std::string& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > kMaxMarker)
        return std::nullopt;
    SmallFile file;
    file.bytes.assign(kMaxMarker + 1, '\0');
    size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = ::read(fd.Get(), file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    file.bytes.resize(got);
    file.owned = HelperKey::OwnedByUser(path, st);
    return file;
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

// Whether `path` is an empty regular file of the user's own (not followed
// through a link).
bool EmptyOwnFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
           HelperKey::OwnedByUser(path, st);
}

// Whether the folder at `path` (not followed through a link) is the user's own.
bool OwnFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && HelperKey::OwnedByUser(path, st);
}

// What a MAC covers: what kind of work file, its name in the folder, and
// the rest of what it says. The name binds it to its item and spelling of
// the path does not matter; the job's random value binds it to that job.
std::string MacInput(const char* kind, const std::string& name, const std::string& said)
{
    std::string input = "tervax work file 2";
    input += '\0';
    input += kind;
    input += '\0';
    input += name;
    input += '\0';
    input += said;
    return input;
}

bool StartsWithSignature(const std::string& text)
{
    return text.compare(0, std::strlen(kSignature), kSignature) == 0;
}

// A work folder is made under a name of the program's own and renamed once
// its stamp is durable, so a folder under a work-folder name without a
// stamp is never the program's. What a cut leaves is that staging folder.
std::string StagingName(const std::string& workFolderName)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(NameHash(workFolderName)));
    return std::string(".____dwl.") + hex + ".tvxnew";
}

std::string StagingOf(const std::string& workFolder)
{
    return CFileTools::GetParentPath(workFolder) + "/" + StagingName(CFileTools::GetFileName(workFolder));
}

// A work folder's stamp: the folder's final name and the job's random value.
std::string StampText(const std::string& workFolderName)
{
    const std::string said = platform::ToHex(workFolderName) + " " + HelperKey::Nonce();
    return std::string(kSignature) + "folder " + said + " " + HelperKey::Mac(MacInput("folder", workFolderName, said)) +
           "\n";
}

// The work folder's name a stamp proves, when it proves one.
std::optional<std::string> StampedName(const std::string& stampPath)
{
    const auto stamp = ReadSmallFile(stampPath);
    if (!stamp || !stamp->owned || !StartsWithSignature(stamp->bytes))
        return std::nullopt;
    char nameHex[520] = {}, nonce[33] = {}, mac[65] = {};
    if (std::sscanf(stamp->bytes.c_str() + std::strlen(kSignature), "folder %519s %32s %64s", nameHex, nonce, mac) != 3)
        return std::nullopt;
    const auto name = platform::FromHex(nameHex);
    const std::string said = std::string(nameHex) + " " + nonce;
    if (!name || stamp->bytes != std::string(kSignature) + "folder " + said + " " + mac + "\n" ||
        !HelperKey::Verify(MacInput("folder", *name, said), mac))
        return std::nullopt;
    return name;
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

// What a power cut between creating the staging folder and renaming it, or
// while a work folder goes, leaves: a folder of the user's own holding
// nothing but its stamp, or nothing at all when the stamp was not yet
// durable. Removing it loses no byte.
bool CutShortStaging(const std::string& path)
{
    const auto others = NamesBut(path, HelperFiles::kStampName);
    if (!others || !others->empty() || !OwnFolder(path))
        return false;
    const std::string stamp = path + "/" + HelperFiles::kStampName;
    if (!platform::PathExists(stamp) || EmptyOwnFile(stamp))
        return true;
    const auto name = StampedName(stamp);
    return name && StagingName(*name) == CFileTools::GetFileName(path);
}

void RemoveCutShortStaging(const std::string& staging)
{
    if (CutShortStaging(staging)) {
        ::unlink((staging + "/" + HelperFiles::kStampName).c_str());
        ::rmdir(staging.c_str());
    }
}

// Whether a work folder is the user's own and holds the stamp that proves
// this program made it under this name.
bool Stamped(const std::string& folder)
{
    if (!OwnFolder(folder))
        return false;
    const auto name = StampedName(folder + "/" + HelperFiles::kStampName);
    return name && *name == CFileTools::GetFileName(folder);
}

// An empty marker of the user's own beside a stamped work folder of the
// same item: a power cut came after the marker's name was durable and
// before its record was (a job writes its marker while its work folder
// still stands).
bool CutShortMarker(const JobPaths& paths, const std::string& marker)
{
    return EmptyOwnFile(marker) && (Stamped(paths.LockTemp()) || Stamped(paths.UnlockTemp()));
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
    std::string stamp;
    try {
        stamp = StampText(CFileTools::GetFileName(path));
    } catch (const std::runtime_error&) {
        errno = EACCES;  // the user's secret cannot be had (the job said why before it began)
        return false;
    }
    const std::string staging = StagingOf(path);
    if (::mkdir(staging.c_str(), 0700) != 0)
        return false;
    if (!WriteNew(staging + "/" + kStampName, stamp) || platform::MoveNoReplace(staging, path) != 0) {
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

// What a marker says before its MAC: the kind, the two identities, the
// archive's stamp and the job's random value.
std::string MarkerSays(const MarkerRecord& record, const std::string& nonce)
{
    char body[256];
    const char* kind = record.kind == MarkerRecord::Kind::Removal ? "remove" : "unlock";
    std::snprintf(body, sizeof body, "%s %llu %llu %llu %llu %llu %s %s", kind,
                  static_cast<unsigned long long>(record.archive.device),
                  static_cast<unsigned long long>(record.archive.inode),
                  static_cast<unsigned long long>(record.item.device), static_cast<unsigned long long>(record.item.inode),
                  static_cast<unsigned long long>(record.stamp.size),
                  record.stamp.digest.empty() ? "-" : record.stamp.digest.c_str(), nonce.c_str());
    return body;
}

std::string MarkerText(const std::string& said, const std::string& mac)
{
    return std::string(kSignature) + said + " " + mac + "\n";
}

}  // namespace

bool HelperFiles::WriteMarker(const std::string& path, const MarkerRecord& record)
{
    std::string text;
    try {
        const std::string said = MarkerSays(record, HelperKey::Nonce());
        text = MarkerText(said, HelperKey::Mac(MacInput("marker", CFileTools::GetFileName(path), said)));
    } catch (const std::runtime_error&) {
        errno = EACCES;  // the user's secret cannot be had (the job said why before it began)
        return false;
    }
    return WriteNew(path, text);
}

std::optional<MarkerRecord> HelperFiles::ReadMarker(const std::string& path)
{
    const auto file = ReadSmallFile(path);
    if (!file || !file->owned || !StartsWithSignature(file->bytes))
        return std::nullopt;
    const std::string& text = file->bytes;
    char kind[16] = {};
    char digest[33] = {};
    char nonce[33] = {};
    char mac[65] = {};
    unsigned long long ad = 0, ai = 0, id = 0, ii = 0, size = 0;
    if (std::sscanf(text.c_str() + std::strlen(kSignature), "%15s %llu %llu %llu %llu %llu %32s %32s %64s", kind, &ad,
                    &ai, &id, &ii, &size, digest, nonce, mac) != 9)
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
    record.stamp = {size, std::strcmp(digest, "-") != 0 ? digest : ""};
    // Only the exact bytes the program writes, under the MAC of this
    // user's secret for this name: a file that merely begins like a
    // marker, or another user's, is never taken for one.
    const std::string said = MarkerSays(record, nonce);
    if (text != MarkerText(said, mac) ||
        !HelperKey::Verify(MacInput("marker", CFileTools::GetFileName(path), said), mac))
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
    const std::string name = CFileTools::GetFileName(path);
    if (name == PathLock::kLockFileName) {
        platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        return fd.Get() >= 0 && JobLockProven(fd.Get(), path);
    }
    return WorkFolderState(path) == HelperState::Ours || MarkerState(path) == HelperState::Ours ||
           (name.starts_with(".____dwl.") && name.ends_with(".tvxnew") && CutShortStaging(path));
}

std::string HelperFiles::JobLockStamp(const std::string& path)
{
    const std::string said = HelperKey::Nonce();
    return std::string(kSignature) + "joblock " + said + " " +
           HelperKey::Mac(MacInput("joblock", CFileTools::GetFileName(path), said)) + "\n";
}

bool HelperFiles::JobLockProven(int fd, const std::string& path)
{
    struct stat st {};
    char bytes[256] = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !HelperKey::OwnedByUser(path, st) ||
        st.st_size >= static_cast<off_t>(sizeof bytes))
        return false;
    const auto size = static_cast<size_t>(st.st_size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    const std::string text(bytes, size);
    char nonce[33] = {}, mac[65] = {};
    if (!StartsWithSignature(text) ||
        std::sscanf(text.c_str() + std::strlen(kSignature), "joblock %32s %64s", nonce, mac) != 2)
        return false;
    return text == std::string(kSignature) + "joblock " + nonce + " " + mac + "\n" &&
           HelperKey::Verify(MacInput("joblock", CFileTools::GetFileName(path), nonce), mac);
}

std::string HelperFiles::ForeignHelper(const JobPaths& paths)
{
    for (const std::string& folder : {paths.LockTemp(), paths.UnlockTemp()}) {
        if (WorkFolderState(folder) == HelperState::Foreign)
            return folder;
        if (const std::string staging = StagingOf(folder); platform::PathExists(staging) && !CutShortStaging(staging))
            return staging;
    }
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
