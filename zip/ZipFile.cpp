#include "zip/ZipFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipException.h"

CZipFile::~CZipFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CZipFile::Open(const std::string& path, unsigned flags, bool throwOnError)
{
    return Open(path, flags, throwOnError, false);
}

bool CZipFile::Open(const std::string& path, unsigned flags, bool throwOnError, bool noFollow, unsigned createMode)
{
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
    return true;
}

void CZipFile::Attach(int fd, const std::string& path)
{
    Close();
    m_fd = fd;
    m_path = path;
}

void CZipFile::Close()
{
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
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        ZipThrowFile(errno, m_path, "Cannot seek in");
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CZipFile::Seek(std::int64_t offset, int origin)
{
    const int whence = origin == begin ? SEEK_SET : origin == current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        ZipThrowFile(errno, m_path, "Cannot seek in");
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CZipFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ZipThrowFile(errno, m_path, "Cannot read");
    return static_cast<std::uint64_t>(st.st_size);
}

void CZipFile::SetLength(std::uint64_t length)
{
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        ZipThrowFile(errno, m_path, "Cannot write");
}

std::uint32_t CZipFile::Read(void* buffer, std::uint32_t count)
{
    char* out = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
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

void CZipFile::Write(const void* buffer, std::uint32_t count)
{
    const char* in = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ZipThrowFile(errno, m_path, "Cannot write");
        }
        if (n == 0)
            ZipThrowFile(ENOSPC, m_path, "Cannot write");
        done += static_cast<std::uint32_t>(n);
    }
    if (m_writeBackEvery) {
        m_unstarted += count;
        if (m_unstarted >= m_writeBackEvery) {
            // Only a head start for the closing fsync, which reports errors.
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            m_unstarted = 0;
        }
    }
}
