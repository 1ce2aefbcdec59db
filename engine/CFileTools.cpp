/*
 * Path string helpers and recursive removal of a tree. DeleteTree opens the top folder without
 * following links; EmptyFolder lists every name first, then removes each relative to the open
 * folder, recursing into subfolders through openat. Folders missing owner read, write or search
 * bits get them added so they can be emptied. Errors do not stop the walk: the first message is
 * kept, and the result is false if anything failed.
 */
#include "engine/CFileTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/FileUtil.h"
#include "platform/UniqueFd.h"

namespace engine {

std::string CFileTools::GetFileName(const std::string& path)
{
    const auto pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string CFileTools::GetParentPath(const std::string& path, const std::string& separator)
{
    if (separator.empty())
        return path;
    const auto pos = path.rfind(separator);
    if (pos == std::string::npos)
        return path;
    // "/etc" gives "/" rather than an empty string; "a/b" gives "a".
    if (pos == 0)
        return separator;  // a name directly under the root
    return path.substr(0, pos);
}

std::string CFileTools::GetExtension(const std::string& path)
{
    // Index 0 is never examined: ".profile" gives empty, "x/.profile" gives ".profile", "a.tar.gz"
    // gives ".gz", and "v1.2/file" gives empty because the slash comes first.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == '/')
            return {};
        if (path[i] == '.')
            return path.substr(i);
    }
    return {};
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { if (dir) closedir(dir); }
};

void NoteError(std::string* error, const std::string& path, int err)
{
    // Only the first failure is reported; later ones keep the walk going silently.
    if (error && error->empty())
        *error = path + ": " + platform::ErrnoText(err);
}

int OpenFolderAt(int parentFd, const char* name)
{
    // O_NOFOLLOW: a link standing where a folder was listed fails to open instead of leading out
    // of the tree.
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes sure the folder open as `fd` can be listed and emptied by us.
void AllowEmptying(int fd)
{
    struct stat st {};
    // Failure is ignored here; the listing or removal that then fails reports it.
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
}

// Removes the contents of the folder open as `dirFd`; `shown` is its path
// for messages.
bool EmptyFolder(int dirFd, const std::string& shown, std::string* error)
{
    AllowEmptying(dirFd);
    // Close-on-exec like every other descriptor here: a child started
    // meanwhile must not inherit it.
    platform::UniqueFd listFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (listFd.Get() < 0) {
        NoteError(error, shown, errno);
        return false;
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd.Get()));
    if (!dir) {
        NoteError(error, shown, errno);
        return false;
    }
    // Once fdopendir succeeds the DIR owns the duplicate, so releasing it prevents a double close;
    // dirFd stays the caller's.
    listFd.Release();

    // All names are read before any removal, so unlinking does not disturb the running readdir.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    bool ok = true;
    if (errno != 0) {
        NoteError(error, shown, errno);
        ok = false;
    }
    for (const auto& name : names) {
        const std::string path = shown + "/" + name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since it was listed is not an error.
            if (errno != ENOENT) {
                NoteError(error, path, errno);
                ok = false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            platform::UniqueFd sub(OpenFolderAt(dirFd, name.c_str()));
            if (sub.Get() < 0 && errno == EACCES) {
                // A folder of the tree without read or search permission; when
                // its mode cannot change, that failure is the one reported.
                if (::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) == 0)
                    sub.Reset(OpenFolderAt(dirFd, name.c_str()));
            }
            if (sub.Get() < 0) {
                NoteError(error, path, errno);
                ok = false;
                continue;
            }
            // A subfolder not fully emptied is left in place rather than rmdir'd.
            if (!EmptyFolder(sub.Get(), path, error)) {
                ok = false;
                continue;
            }
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                NoteError(error, path, errno);
                ok = false;
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            NoteError(error, path, errno);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool CFileTools::DeleteTree(const std::string& folder, bool removeFolder, std::string* error)
{
    const std::string path = platform::StripTrailingSlashes(folder);
    // A link given as the folder fails to open rather than having its target emptied.
    platform::UniqueFd top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.Get() < 0) {
        if (errno == EACCES) {
            struct stat st {};
            // The mode is raised only when lstat shows a real folder, not a link.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
                top.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
        }
        if (top.Get() < 0) {
            NoteError(error, path, errno);
            return false;
        }
    }
    bool ok = EmptyFolder(top.Get(), path, error);
    // With removeFolder false the emptied top folder stays.
    if (ok && removeFolder && ::rmdir(path.c_str()) != 0) {
        NoteError(error, path, errno);
        ok = false;
    }
    return ok;
}

bool CFileTools::RemovePath(const std::string& path, std::string* error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A path already gone counts as removed.
        if (errno == ENOENT)
            return true;
        NoteError(error, path, errno);
        return false;
    }
    // Anything not a folder, a link included, is unlinked itself; its target is untouched.
    if (S_ISDIR(st.st_mode))
        return DeleteTree(path, true, error);
    if (::unlink(path.c_str()) != 0) {
        NoteError(error, path, errno);
        return false;
    }
    return true;
}

}  // namespace engine
