/*
 * Disk helpers for the protection jobs. They turn library exceptions and errno values into
 * user-facing text with a no-space flag, check free space and name limits, create folders one
 * component at a time without following links, restore folder modes and times from archive
 * headers, find the program's own folders inside an item, and compute content CRCs. The functions
 * keep no shared state.
 */
#include "engine/DiskSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>


#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/CFileTools.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"
#include "zip/ZipArchive.h"
#include "zip/ZipCodec.h"
#include "zip/ZipPlatform.h"

namespace engine::disk {

// EFBIG counts too, so reaching the file-size limit is reported like a full disk.
bool IsNoSpace(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// What an exception out of the archive library means for the user.
Problem Describe(const std::exception& error)
{
    if (const auto* file = dynamic_cast<const CZipFileException*>(&error)) {
        // A file exception counts as no-space either through its own cause or through its OS error
        // code.
        Problem p{file->what(), file->GetCause() == CZipFileException::diskFull || IsNoSpace(file->GetOsError())};
        return p;
    }
    if (const auto* zip = dynamic_cast<const CZipException*>(&error)) {
        std::string text = zip->GetErrorDescription();
        if (text.empty())
            text = "No error message is available.";
        // Example: the description "bad header" and the file "a.zip" give "bad header (a.zip)".
        if (!zip->GetFileName().empty())
            text += " (" + zip->GetFileName() + ")";
        return {text, false};
    }
    return {error.what(), false};
}

std::string Relative(const std::string& root, const std::string& path)
{
    // Under the root "/", every absolute path becomes relative once its leading slash is dropped:
    // "/etc/x" gives "etc/x".
    if (root == "/")
        return path.substr(1);
    // The separator check keeps "/data2/x" from counting as inside "/data". With root "/data", the
    // path "/data/a/b" gives "a/b", while "/data2/x" falls through to its file name "x".
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return CFileTools::GetFileName(path);
}

std::string StripSeparators(std::string name)
{
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    return name;
}

bool ClearlyShort(const std::string& folder, std::uint64_t bytes)
{
    struct statvfs fs {};
    // Unknown (some virtual file systems report no blocks at all): the
    // writes themselves will tell.
    if (::statvfs(folder.c_str(), &fs) != 0 || fs.f_blocks == 0)
        return false;
    // Root may use the blocks kept back for it.
    const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    // Example: 1000 free blocks of 4096 bytes is 4096000 bytes, so a request for 5000000 bytes is
    // clearly short.
    return blocks * fs.f_frsize < bytes;
}

long NameMax(const std::string& folder)
{
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 both when there is no limit and on error; either case becomes 0.
    return most > 0 ? most : 0;
}

// Creates base/relative one component at a time, never through a link.
bool MakeFolderChain(const std::string& base, const std::string& relative, std::string* error, std::size_t checked)
{
    std::string path = base;
    size_t from = 0;
    // The checked prefix is appended whole, without lstat, and scanning resumes after the slash
    // that follows it.
    if (checked > 0) {
        path += '/';
        path.append(relative, 0, checked);
        from = checked + 1;
    }
    while (from < relative.size()) {
        size_t to = relative.find('/', from);
        if (to == std::string::npos)
            to = relative.size();
        path += '/';
        path.append(relative, from, to - from);
        struct stat st {};
        // An existing component must be a real folder; lstat reports a link as a link, so a link
        // is refused rather than followed.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *error = path + " exists and is not a folder";
                return false;
            }
        } else if (::mkdir(path.c_str(), 0700) != 0) {
            const int err = errno;
            *error = IsNoSpace(err) ? std::string(kNoSpace) : path + ": " + platform::ErrnoText(err);
            errno = err;
            return false;
        }
        from = to + 1;
    }
    return true;
}

// Gives an extracted folder the permission bits and time of its entry.
bool ApplyFolderEntry(const std::string& path, const CZipFileHeader& header)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    ZipPlatform::ApplyOwner(header, AT_FDCWD, path.c_str());
    mode_t mode = 0;
    // Unix entries with mode bits keep them masked to 01777, which drops setuid and setgid. Other
    // entries get 0777 less the umask, less the write bits when marked read-only. Owner execute is
    // always added: 0644 becomes 0744.
    if (header.GetSystemCompatibility() == CZipFileHeader::sysUnix && (header.m_uExternalAttr >> 16) != 0) {
        // Setuid and setgid are dropped, as for files.
        mode = ((header.m_uExternalAttr >> 16) & 01777) | S_IXUSR;
    } else {
        // Read without setting it: other workers create files meanwhile.
        mode = 0777 & ~static_cast<mode_t>(ZipPlatform::CurrentUmask());
        if (header.m_uExternalAttr & CZipFileHeader::attrReadOnly)
            mode &= ~static_cast<mode_t>(0222);
        mode |= S_IXUSR;
    }
    // Only a chmod error that the disk refuses makes the result false; the time is set regardless,
    // and its result is not used.
    const bool kept = ::chmod(path.c_str(), mode) == 0 || !DiskRefuses(errno);
    const struct timespec times[2] = {header.GetModTimeSpec(), header.GetModTimeSpec()};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return kept;
}

bool DiskRefuses(int err)
{
    return err == EPERM || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EILSEQ;
}

std::string WhyDiskRefuses(const std::string& name, bool link, int err)
{
    // The characters FAT, exFAT and Windows names cannot hold.
    const size_t bad = name.find_first_of(":?*<>|\"\\");
    if (bad != std::string::npos)
        return std::string("this disk does not allow the character ") + name[bad] + " in names";
    for (unsigned char c : name)
        if (c < 0x20)
            return "this disk does not allow control characters in names";
    if (link)
        return "this disk cannot hold symbolic links";
    return "this disk refused it (" + platform::ErrnoText(err) + ")";
}

static std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string ProgramFolderWithin(const std::string& item)
{
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};  // a file or a link is stored as itself
    const std::string top = RealPath(item);
    if (top.empty())
        return {};
    // A program folder counts when its resolved path equals the item's, when the item is the root,
    // or when it lies below the item after a separator.
    for (const std::string& own : {platform::AppConfigDir(), platform::AppDataDir(), platform::RuntimeDir()}) {
        const std::string real = RealPath(own);
        if (real.empty())
            continue;
        if (real == top || top == "/" ||
            (real.size() > top.size() && real.compare(0, top.size(), top) == 0 && real[top.size()] == '/'))
            return own;
    }
    return {};
}

bool ContentCrc(const std::string& path, bool link, std::uint32_t& crc, std::vector<char>& buffer)
{
    buffer.resize(65536);
    std::uint32_t sum = 0;
    if (link) {
        // readlink does not terminate the text, so the CRC covers exactly n bytes.
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        crc = ZipCodec::Crc32(sum, buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        sum = ZipCodec::Crc32(sum, buffer.data(), static_cast<std::size_t>(n));
    // A zero-byte read marks the end of the file; a negative read returns false, with errno kept
    // across close.
    const int err = errno;
    ::close(fd);
    errno = err;
    crc = static_cast<std::uint32_t>(sum);
    return n == 0;
}

}  // namespace engine::disk
