#include "engine/HelperFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/CFileTools.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

constexpr const char* kSignature = "tervax-security work file 1\n";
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

bool StartsWithSignature(const std::string& text)
{
    return text.compare(0, std::strlen(kSignature), kSignature) == 0;
}

}  // namespace

std::optional<FileId> HelperFiles::IdOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool HelperFiles::MakeWorkFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return false;
    if (!WriteNew(path + "/" + kStampName, kSignature)) {
        const int err = errno;
        ::rmdir(path.c_str());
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
    const auto stamp = ReadSmallFile(path + "/" + kStampName);
    return stamp && StartsWithSignature(*stamp) ? HelperState::Ours : HelperState::Foreign;
}

void HelperFiles::RemoveWorkFolder(const std::string& path)
{
    if (WorkFolderState(path) == HelperState::Ours)
        CFileTools::RemovePath(path);
}

bool HelperFiles::WriteMarker(const std::string& path, const MarkerRecord& record)
{
    char body[160];
    std::snprintf(body, sizeof body, "%s %llu %llu %llu %llu\n",
                  record.kind == MarkerRecord::Kind::Removal ? "remove" : "unlock",
                  static_cast<unsigned long long>(record.archive.device),
                  static_cast<unsigned long long>(record.archive.inode),
                  static_cast<unsigned long long>(record.item.device), static_cast<unsigned long long>(record.item.inode));
    return WriteNew(path, std::string(kSignature) + body);
}

std::optional<MarkerRecord> HelperFiles::ReadMarker(const std::string& path)
{
    const auto text = ReadSmallFile(path);
    if (!text || !StartsWithSignature(*text))
        return std::nullopt;
    char kind[16] = {};
    unsigned long long ad = 0, ai = 0, id = 0, ii = 0;
    if (std::sscanf(text->c_str() + std::strlen(kSignature), "%15s %llu %llu %llu %llu", kind, &ad, &ai, &id, &ii) != 5)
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
    return record;
}

HelperState HelperFiles::MarkerState(const std::string& path)
{
    if (!platform::PathExists(path))
        return HelperState::Missing;
    return ReadMarker(path) ? HelperState::Ours : HelperState::Foreign;
}

std::string HelperFiles::ForeignHelper(const JobPaths& paths)
{
    for (const std::string& folder : {paths.LockTemp(), paths.UnlockTemp()})
        if (WorkFolderState(folder) == HelperState::Foreign)
            return folder;
    for (const std::string& marker : {paths.RemovalMarker(), paths.UnlockMarker()})
        if (MarkerState(marker) == HelperState::Foreign)
            return marker;
    return {};
}

void HelperFiles::RemoveLeftovers(const JobPaths& paths)
{
    RemoveWorkFolder(paths.LockTemp());
    RemoveWorkFolder(paths.UnlockTemp());
}

}  // namespace engine
