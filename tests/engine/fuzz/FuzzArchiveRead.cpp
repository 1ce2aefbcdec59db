/*
 * Implements the fuzz helpers: Secrets fills ArchiveSecrets from the fixed constants, and
 * CompareWithDisk holds one archive entry against a path. The comparison reads the entry through
 * the zip library in 64 KiB pieces. For a link, each piece is matched against the link's target;
 * for a regular file, each piece is matched against the file's next bytes. Both ends must line up,
 * and any read failure or exception from the library counts as Unreadable.
 */
#include "engine/fuzz/FuzzArchiveRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/UniqueFd.h"
#include "zip/ZipArchive.h"

namespace enginefuzz {

namespace {

constexpr std::uint32_t kPiece = 1u << 16;

// Reads the next `size` bytes of `fd`; fewer only at its end.
std::size_t ReadFull(int fd, char* out, std::size_t size)
{
    // Retries after EINTR. End of file or an error stops early and returns the bytes read so far.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

engine::ArchiveSecrets Secrets(bool strong)
{
    engine::ArchiveSecrets secrets;
    secrets.classic = kClassicPassword;
    secrets.key = CZipSecret(std::string_view(kArchiveKey));
    secrets.strong = strong;
    secrets.entryKeys = std::make_unique<CZipAesKeyCache>(secrets.key.View());
    return secrets;
}

OnDisk CompareWithDisk(CZipArchive& archive, int index, const std::string& path)
{
    struct stat st {};
    // A missing path, or a parent that is not a folder, means Absent; any other lstat failure
    // means Differs.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OnDisk::Absent : OnDisk::Differs;
    const CZipFileHeader header = archive.GetEntryHeader(index);
    const bool link = header.IsSymlink();
    if (link ? !S_ISLNK(st.st_mode) : !S_ISREG(st.st_mode))
        return OnDisk::Differs;
    std::string target;
    platform::UniqueFd fd;
    if (link) {
        // One byte more than lstat reported, so a target that grew since then yields n > st_size
        // and counts as Differs.
        target.resize(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) > static_cast<std::size_t>(st.st_size))
            return OnDisk::Differs;
        target.resize(static_cast<std::size_t>(n));
    } else {
        // O_NOFOLLOW refuses a link that has replaced the file since lstat.
        fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() < 0)
            return OnDisk::Differs;
    }
    // AES entries are read with the key, the others with the classic password.
    archive.SetArchivePassword(header.IsAes() ? std::string_view(kArchiveKey) : std::string_view(kClassicPassword));
    std::vector<char> entry(kPiece), disk(kPiece);
    std::size_t linkAt = 0;
    bool same = true;
    try {
        if (!archive.OpenEntryForRead(index))
            return OnDisk::Unreadable;
        while (const std::uint32_t n = archive.ReadEntry(entry.data(), kPiece)) {
            if (!same)
                continue;  // read on to the end all the same: the data must be sound
            if (link) {
                same = linkAt + n <= target.size() && target.compare(linkAt, n, entry.data(), n) == 0;
                linkAt += n;
            } else {
                same = ReadFull(fd.Get(), disk.data(), n) == n && std::memcmp(disk.data(), entry.data(), n) == 0;
            }
        }
        // A close result other than 1 marks the entry's data as unreadable even when every byte
        // matched.
        if (archive.CloseEntryAfterRead() != 1)
            return OnDisk::Unreadable;
    } catch (const std::exception&) {
        archive.CloseEntryAfterRead(nullptr, true);
        return OnDisk::Unreadable;
    }
    // A link's target must be used up exactly, and a file must have no bytes left past the entry's
    // data.
    if (link)
        same = same && linkAt == target.size();
    else
        same = same && ReadFull(fd.Get(), disk.data(), 1) == 0;
    return same ? OnDisk::Same : OnDisk::Differs;
}

}  // namespace enginefuzz
