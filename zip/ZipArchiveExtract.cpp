// Extracting and testing entries. Targets are reached component by component
// with O_NOFOLLOW, so nothing is ever written through a symbolic link or
// outside the destination folder.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipArchive.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipSafePath.h"
#include "platform/UniqueFd.h"

namespace {

// Opens (creating when missing) the folder `name` inside `parent` without
// following a link.
platform::UniqueFd OpenSubFolder(int parent, const std::string& name, const std::string& shownPath)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return platform::UniqueFd(fd);
        if (errno != ENOENT)
            ZipThrowFile(errno == ELOOP ? ENOTDIR : errno, shownPath, "Cannot use the folder");
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            ZipThrowFile(errno, shownPath, "Cannot create the folder");
    }
    ZipThrowFile(ENOTDIR, shownPath, "Cannot use the folder");
}

std::string Join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

// Permission bits for an extracted item.
mode_t PermissionsFor(const CZipFileHeader& h, bool folder)
{
    const std::uint32_t attr = h.GetNativeAttributes();
    const std::uint32_t mode = attr >> 16;
    mode_t perms;
    if (h.GetSystemCompatibility() == CZipFileHeader::sysUnix && (mode & S_IFMT) != 0) {
        perms = static_cast<mode_t>(mode & 0777);
    } else {
        perms = static_cast<mode_t>((folder ? 0777 : 0666) & ~ZipPlatform::CurrentUmask());
        if (attr & CZipFileHeader::attrReadOnly)
            perms &= static_cast<mode_t>(~0222);
    }
    if (folder) {
        // The folder's own entries must still be extractable into it.
        perms |= S_IRWXU;
    }
    return perms;
}

constexpr std::uint32_t kMaxLinkTarget = 4096;  // PATH_MAX, with its NUL

class NullSink : public CZipAbstractFile {
public:
    void Close() override {}
    void Flush() override {}
    std::uint64_t GetPosition() const override { return m_size; }
    std::uint64_t Seek(std::int64_t, int) override { return m_size; }
    std::uint64_t GetLength() const override { return m_size; }
    void SetLength(std::uint64_t) override {}
    std::string GetFilePath() const override { return {}; }
    std::uint32_t Read(void*, std::uint32_t) override { return 0; }
    void Write(const void*, std::uint32_t count) override { m_size += count; }
    bool IsClosed() const override { return false; }

private:
    std::uint64_t m_size = 0;
};

}  // namespace

std::string CZipArchive::MakeExtractPath(const std::string& nameInZip, const std::string& folder, bool fullPath,
                                         const std::string* newName) const
{
    std::string result = folder;
    std::string name = newName ? *newName : nameInZip;
    if (name.empty())
        return result;
    if (!result.empty()) {
        CZipPathComponent::RemoveSeparators(result);
        result += '/';
    }
    CZipPathComponent::RemoveSeparators(name);
    return result + PredictFileNameInZip(name, fullPath);
}

bool CZipArchive::ReadAllTo(int index, CZipAbstractFile* target, std::uint32_t bufferSize, CZipActionCallback* cb,
                            const std::string& targetPath)
{
    if (!OpenEntryForRead(index))
        return false;
    char* const buffer = m_scratch.Allocate(bufferSize);
    int stopCode = 0;
    int closed = 0;
    try {
        for (;;) {
            const std::uint32_t n = ReadEntry(buffer, bufferSize);
            if (n && target)
                target->Write(buffer, n);
            if (n && cb && !cb->Progress(n)) {
                char probe;
                stopCode = (n == bufferSize && ReadEntry(&probe, 1) == 1) ? CZipException::abortedAction
                                                                           : CZipException::abortedSafely;
                break;
            }
            if (n < bufferSize)
                break;
        }
        closed = CloseEntryAfterRead(nullptr, false);
    } catch (...) {
        CloseEntryAfterRead(nullptr, true);
        if (cb)
            cb->Finish();
        throw;
    }
    if (stopCode == CZipException::abortedSafely && closed != 1)
        stopCode = CZipException::abortedAction;
    if (cb)
        cb->Finish();
    if (stopCode)
        ZipThrow(stopCode, targetPath);
    // Read to its end, the entry's data did not match its stated sizes
    // (more data than stated, or less): the archive is damaged.
    if (closed != 1)
        ThrowError(CZipException::badZipFile);
    return true;
}

bool CZipArchive::ExtractEntry(int index, CZipAbstractFile& target, std::uint32_t bufferSize)
{
    if (bufferSize == 0 || IsClosed() || m_iFileOpened || !m_centralDir.IsValidIndex(index))
        return false;
    CZipActionCallback* cb = FindCallback(cbExtract);
    if (cb) {
        const CZipFileHeader h = m_centralDir.Header(index);
        cb->Begin(h.GetFileName(), target.GetFilePath());
        cb->SetWorkTotal(h.m_uUncomprSize);
    }
    return ReadAllTo(index, &target, bufferSize, cb, target.GetFilePath());
}

bool CZipArchive::TestEntry(int index, std::uint32_t bufferSize)
{
    if (bufferSize == 0 || IsClosed() || m_iFileOpened || !m_centralDir.IsValidIndex(index))
        return false;
    NullSink sink;
    // Only a test may skip data the early check passed: an extraction needs the bytes.
    struct Testing {
        bool& flag;
        explicit Testing(bool& f) : flag(f) { flag = true; }
        ~Testing() { flag = false; }
    } testing(m_bTesting);
    if (!ReadAllTo(index, &sink, bufferSize, nullptr, std::string()))
        ThrowError(CZipException::badZipFile);
    return true;
}

int CZipArchive::OpenExtractFolder(const std::string& folder, const std::vector<std::string>& parts,
                                   std::size_t count)
{
    // Entries come folder by folder: the open folders down to the last
    // entry's stay open, and the next entry's folder is reached from the
    // deepest one both share.
    if (folder != m_extractBase) {
        m_extractChain.clear();
        m_extractBase = folder;
    }
    std::size_t shared = 0;
    while (shared + 1 < m_extractChain.size() && shared < count && m_extractChain[shared + 1].name == parts[shared])
        ++shared;
    if (m_extractChain.empty())
        m_extractChain.push_back({std::string(), OpenDestination(folder)});
    m_extractChain.resize(shared + 1);

    std::string shown = folder;
    for (std::size_t i = 0; i < shared; ++i)
        shown = Join(shown, parts[i]);
    for (std::size_t i = shared; i < count && i < kExtractChain; ++i) {
        shown = Join(shown, parts[i]);
        m_extractChain.push_back({parts[i], OpenSubFolder(m_extractChain.back().fd.Get(), parts[i], shown)});
    }
    if (count <= kExtractChain)
        return m_extractChain.back().fd.Get();
    // Deeper still (rare): walked each time from the chain's end.
    m_extractDeep.Reset();
    for (std::size_t i = kExtractChain; i < count; ++i) {
        shown = Join(shown, parts[i]);
        const int from = i == kExtractChain ? m_extractChain.back().fd.Get() : m_extractDeep.Get();
        m_extractDeep = OpenSubFolder(from, parts[i], shown);
    }
    return m_extractDeep.Get();
}

platform::UniqueFd CZipArchive::OpenDestination(const std::string& folder)
{
    // The destination itself is the caller's choice; everything below it is
    // reached without following links.
    const std::string base = folder.empty() ? std::string(".") : folder;
    platform::UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        return dir;
    // Missing: made here. Readers side by side may make it at the same
    // time, so one already there is no error; what is there and is no
    // folder (a file, a dangling link) fails the open below.
    if (errno != ENOENT)
        ZipThrowFile(errno, base, "Cannot use the folder");
    std::string chain;
    for (const std::string& part : ZipSafePath::Components(base)) {
        chain = chain.empty() ? (base[0] == '/' ? "/" + part : part) : chain + "/" + part;
        if (::mkdir(chain.c_str(), 0777) != 0 && errno != EEXIST)
            ZipThrowFile(errno, chain, "Cannot create the folder");
    }
    dir = platform::UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        ZipThrowFile(errno, base, "Cannot use the folder");
    return dir;
}

bool CZipArchive::ExtractEntry(int index, const std::string& folder, bool fullPath, const std::string* newName,
                               std::uint32_t bufferSize)
{
    if (bufferSize == 0 || IsClosed() || m_iFileOpened || !m_centralDir.IsValidIndex(index))
        return false;
    m_lastExtracted = {};
    const CZipFileHeader h = m_centralDir.Header(index);
    const std::string name = newName ? *newName : h.GetFileName();
    if (!ZipSafePath::IsSafeEntryName(name))
        ZipThrow(CZipException::unsafeName, h.GetFileName());
    // A link target is read into memory: no real one is longer than PATH_MAX.
    if (h.IsSymlink() && h.m_uUncomprSize >= kMaxLinkTarget)
        ThrowError(CZipException::badZipFile);
    std::string relative = name;
    CZipPathComponent::RemoveSeparators(relative);
    relative = PredictFileNameInZip(relative, fullPath);
    const std::vector<std::string> parts = ZipSafePath::Components(relative);
    const std::string targetPath = MakeExtractPath(h.GetFileName(), folder, fullPath, newName);

    CZipActionCallback* cb = FindCallback(cbExtract);
    if (cb)
        cb->Begin(h.GetFileName(), targetPath);

    const bool isFolder = h.IsFolder();
    if (parts.empty() && !isFolder)
        ZipThrow(CZipException::unsafeName, h.GetFileName());  // a file needs a name
    const std::size_t folderParts = isFolder ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
    const int dir = OpenExtractFolder(folder, parts, folderParts);

    if (isFolder || parts.empty()) {
        if (cb)
            cb->SetWorkTotal(0);
        bool ok = true;
        if (!parts.empty()) {
            ZipPlatform::ApplyOwner(h, dir, nullptr);
            if (::fchmod(dir, PermissionsFor(h, true)) != 0)
                ok = false;
            const struct timespec times[2] = {{0, UTIME_NOW}, h.GetModTimeSpec()};
            if (::futimens(dir, times) != 0)
                ok = false;
        }
        if (cb)
            cb->Finish();
        return ok;
    }

    const std::string& leaf = parts.back();
    if (cb)
        cb->SetWorkTotal(h.m_uUncomprSize);

    if (h.IsSymlink()) {
        CZipMemFile target;
        if (!ReadAllTo(index, &target, bufferSize, cb, targetPath))
            return false;
        std::string link = target.ToString();
        if (link.empty() || link.find('\0') != std::string::npos)
            ZipThrow(CZipException::badZipFile, targetPath);
        struct stat st {};
        if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                ZipThrowFile(EISDIR, targetPath, "Cannot create the link");
            if (::unlinkat(dir, leaf.c_str(), 0) != 0)
                ZipThrowFile(errno, targetPath, "Cannot replace");
        }
        if (::symlinkat(link.c_str(), dir, leaf.c_str()) != 0)
            ZipThrowFile(errno, targetPath, "Cannot create the link");
        ZipPlatform::ApplyOwner(h, dir, leaf.c_str());
        const struct timespec times[2] = {{0, UTIME_NOW}, h.GetModTimeSpec()};
        return ::utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Mostly the name is new, and a file made here is plainly ours.
    platform::UniqueFd fd(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0 && errno == EEXIST) {
        // A file with other hard links is replaced, not rewritten: the other
        // names may lie outside the destination.
        struct stat existing {};
        if (::fstatat(dir, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode) &&
            existing.st_nlink > 1 && ::unlinkat(dir, leaf.c_str(), 0) != 0)
            ZipThrowFile(errno, targetPath, "Cannot replace");
        // O_NOFOLLOW: an existing link at the target is refused, never followed.
        fd.Reset(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat st {};
        if (fd.Get() >= 0 && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)))
            ZipThrowFile(errno ? errno : EINVAL, targetPath, "Cannot create");
    }
    if (fd.Get() < 0)
        ZipThrowFile(errno, targetPath, "Cannot create");
    CZipFile out;
    out.Attach(fd.Release(), targetPath, true);
    if (m_bStartWriteBack)
        out.SetStartWriteBack(kWriteBackEvery);  // a large file's write-back starts while it is written
    if (!ReadAllTo(index, &out, bufferSize, cb, targetPath))
        return false;
    ZipPlatform::ApplyOwner(h, out.Handle(), nullptr);
    bool ok = true;
    bool modeRefused = false;
    if (::fchmod(out.Handle(), PermissionsFor(h, false)) != 0) {
        // EPERM: a disk without Unix modes; the caller says so for the entry.
        modeRefused = errno == EPERM || errno == EOPNOTSUPP;
        ok = modeRefused;
    }
    const struct timespec times[2] = {{0, UTIME_NOW}, h.GetModTimeSpec()};
    if (ok && ::futimens(out.Handle(), times) != 0)
        ok = false;
    // Any later change to the file moves its ctime on.
    if (struct stat st {}; ok && ::fstat(out.Handle(), &st) == 0)
        m_lastExtracted = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                           modeRefused};
    if (m_bSyncExtracted)
        out.Sync();
    else if (m_bStartWriteBack)
        ::sync_file_range(out.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);  // only a head start: errors come with the fsync
    out.Close();
    return ok;
}
