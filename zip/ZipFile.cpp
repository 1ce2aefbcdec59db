/*
 * Wraps a POSIX file descriptor as an archive file, retrying calls cut short by EINTR and turning
 * failures into file exceptions that carry errno and the path. Position and length are cached in
 * m_pos and m_length, with -1 meaning unknown, to save lseek and fstat calls. Reads, writes and
 * seeks keep the cache current, and failures reset it so the next query asks the system. After
 * SetReadBuffer on a read-only file, reads go through pread into a private buffer, and the cached
 * position becomes the only offset that counts, so Seek just moves it. Write can start write-back
 * every so many bytes so that a later Sync waits less.
 */
#include "zip/ZipFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipException.h"

CZipFile::~CZipFile()
{
    // Unlike Close, the destructor ignores a failing close, so it never throws.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CZipFile::Open(const std::string& path, unsigned flags, bool throwOnError)
{
    return Open(path, flags, throwOnError, false);
}

bool CZipFile::Open(const std::string& path, unsigned flags, bool throwOnError, bool noFollow, unsigned createMode)
{
    // Closing first keeps a reused object from leaking its old descriptor. If the open fails, the
    // object is left closed.
    Close();
    int oflags = O_CLOEXEC;
    if (flags & modeReadWrite)
        oflags |= O_RDWR;
    else if (flags & modeWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // modeCreate truncates the file unless modeNoTruncate is also given.
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    if (noFollow)
        oflags |= O_NOFOLLOW;
    int fd;
    do
        fd = ::open(path.c_str(), oflags, createMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (throwOnError)
            ZipThrowFile(errno, path, (flags & modeCreate) ? "Cannot create" : "Cannot open");
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_pos = 0;
    m_writable = (flags & (modeWrite | modeReadWrite)) != 0;
    // A writable file that was just truncated is known to be empty, so its length starts at 0. In
    // every other case the length is fetched lazily by GetLength.
    m_length = m_writable && (flags & modeCreate) && !(flags & modeNoTruncate) ? 0 : -1;
    return true;
}

void CZipFile::Attach(int fd, const std::string& path, bool writable)
{
    // Close leaves the position and length unknown (-1), so the first query on an attached
    // descriptor asks the system.
    Close();
    m_fd = fd;
    m_path = path;
    m_writable = writable;
}

void CZipFile::Close()
{
    // State is cleared before the descriptor is closed, so even a failed close leaves the object
    // closed. EINTR on close is not reported.
    m_pos = m_length = -1;
    m_writable = false;
    m_buffer.reset();
    m_bufferSize = m_buffered = 0;
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            ZipThrowFile(errno, m_path, "Cannot close");
    }
}

void CZipFile::Flush()
{
    // Writes go straight to the descriptor; nothing is held here.
}

void CZipFile::Sync()
{
    if (m_fd >= 0 && ::fsync(m_fd) != 0)
        ZipThrowFile(errno, m_path, "Cannot write");
}

std::uint64_t CZipFile::GetPosition() const
{
    // The position is fetched once with lseek and then tracked by Read, Write and Seek.
    if (m_pos < 0) {
        const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
        if (pos < 0)
            ZipThrowFile(errno, m_path, "Cannot seek in");
        m_pos = pos;
    }
    return static_cast<std::uint64_t>(m_pos);
}

std::uint64_t CZipFile::Seek(std::int64_t offset, int origin)
{
    if (m_buffer) {
        // The descriptor's offset is not used: reads say where they read.
        const std::int64_t base = origin == begin ? 0
                                  : origin == current ? static_cast<std::int64_t>(GetPosition())
                                                      : static_cast<std::int64_t>(GetLength());
        // A target before the start is refused with EINVAL and the cache is left alone; for
        // example, Seek(-10, begin) throws.
        if (base + offset < 0)
            ZipThrowFile(EINVAL, m_path, "Cannot seek in");
        m_pos = base + offset;
        return static_cast<std::uint64_t>(m_pos);
    }
    const int whence = origin == begin ? SEEK_SET : origin == current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        m_pos = -1;
        ZipThrowFile(errno, m_path, "Cannot seek in");
    }
    m_pos = pos;
    // After a seek from the end, pos - offset is the length: seeking -22 from the end and landing
    // at 978 gives a length of 1000. As in GetLength, the length is cached only for writable
    // files.
    if (m_writable && whence == SEEK_END)
        m_length = pos - offset;
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CZipFile::GetLength() const
{
    if (m_length >= 0)
        return static_cast<std::uint64_t>(m_length);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ZipThrowFile(errno, m_path, "Cannot read");
    if (m_writable)
        m_length = st.st_size;
    return static_cast<std::uint64_t>(st.st_size);
}

void CZipFile::SetLength(std::uint64_t length)
{
    // The length is invalidated first, so a failing ftruncate leaves it unknown rather than stale.
    m_length = -1;
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        ZipThrowFile(errno, m_path, "Cannot write");
    if (m_writable)
        m_length = static_cast<std::int64_t>(length);
}

void CZipFile::SetReadBuffer(std::uint32_t size)
{
    // Files that are written, and a size of 0, keep unbuffered reads.
    if (m_writable || size == 0)
        return;
    // Reads from here on say where they read: the offset must be known.
    GetPosition();
    m_buffer = std::make_unique<char[]>(size);
    m_bufferSize = size;
    m_buffered = 0;
}

std::uint32_t CZipFile::ReadAt(char* out, std::uint32_t count, std::uint64_t at) const
{
    std::uint32_t done = 0;
    // pread can return fewer bytes than asked, so it loops. A short total means the end of the
    // file was reached.
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ZipThrowFile(errno, m_path, "Cannot read");
        }
        if (n == 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

std::uint32_t CZipFile::ReadBuffered(char* out, std::uint32_t count)
{
    std::uint64_t pos = GetPosition();
    std::uint32_t done = 0;
    while (done < count) {
        // Bytes already in the buffer are copied out. For example, with the buffer starting at
        // 4096 and holding 4096 bytes, and pos at 6000, up to 2192 bytes come from it.
        if (pos >= m_bufferStart && pos < m_bufferStart + m_buffered) {
            const std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, m_bufferStart + m_buffered - pos));
            std::memcpy(out + done, m_buffer.get() + (pos - m_bufferStart), n);
            done += n;
            pos += n;
            continue;
        }
        // Large reads go straight to the caller's memory.
        if (count - done >= m_bufferSize) {
            const std::uint32_t n = ReadAt(out + done, count - done, pos);
            done += n;
            pos += n;
            // A direct read returns short only at the end of the file, so there is nothing more to
            // fetch.
            break;
        }
        // The count is cleared before refilling, so if ReadAt throws, the buffer claims no stale
        // bytes at the new start.
        m_buffered = 0;
        m_bufferStart = pos;
        m_buffered = ReadAt(m_buffer.get(), m_bufferSize, pos);
        // Nothing was read at this position, so the file has ended and the read returns short.
        if (m_buffered == 0)
            break;
    }
    m_pos = static_cast<std::int64_t>(pos);
    return done;
}

std::uint32_t CZipFile::Read(void* buffer, std::uint32_t count)
{
    char* out = static_cast<char*>(buffer);
    if (m_buffer)
        return ReadBuffered(out, count);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_pos = -1;
            ZipThrowFile(errno, m_path, "Cannot read");
        }
        if (n == 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    // An unknown position stays unknown; only a known one is advanced.
    if (m_pos >= 0)
        m_pos += done;
    return done;
}

void CZipFile::Write(const void* buffer, std::uint32_t count)
{
    const char* in = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_pos = m_length = -1;
            ZipThrowFile(errno, m_path, "Cannot write");
        }
        // write returning 0 bytes is reported as a full disk so the loop cannot spin forever.
        if (n == 0) {
            m_pos = m_length = -1;
            ZipThrowFile(ENOSPC, m_path, "Cannot write");
        }
        done += static_cast<std::uint32_t>(n);
    }
    // Writing past the cached length extends it. If the position is unknown, where the bytes
    // landed is unknown too, so the length is dropped.
    if (m_pos >= 0) {
        m_pos += done;
        if (m_length >= 0 && m_pos > m_length)
            m_length = m_pos;
    } else {
        m_length = -1;
    }
    if (m_writeBackEvery) {
        // m_unstarted counts the bytes written since write-back was last started.
        m_unstarted += count;
        if (m_unstarted >= m_writeBackEvery) {
            // Only a head start for the closing fsync, which reports errors.
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            m_unstarted = 0;
        }
    }
}
