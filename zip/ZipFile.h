#pragma once
// A disk file. Failures throw CZipFileException with the cause from errno.
#include <memory>

#include "zip/ZipAbstractFile.h"

class CZipFile : public CZipAbstractFile {
public:
    CZipFile() = default;
    CZipFile(const std::string& path, unsigned flags) { Open(path, flags, true); }
    ~CZipFile() override;
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Opens without following a symbolic link in the last component when
    // `noFollow` is set (used for sources and extraction targets).
    bool Open(const std::string& path, unsigned flags, bool throwOnError) override;
    bool Open(const std::string& path, unsigned flags, bool throwOnError, bool noFollow, unsigned createMode = 0666);
    // Takes ownership of an already open descriptor, opened for writing
    // when `writable`.
    void Attach(int fd, const std::string& path, bool writable);
    void Close() override;
    void Flush() override;
    // fsync of the file.
    void Sync();
    // Starts the write-back of what was written (without waiting) every
    // `bytes` written, so that the closing fsync waits only for the tail.
    void SetStartWriteBack(std::uint64_t bytes) { m_writeBackEvery = bytes; }
    // Serves small reads from a buffer of `size` bytes filled by pread, so
    // that reading many small entries takes one system call per buffer, not
    // several per entry. For files only read from, until closed.
    void SetReadBuffer(std::uint32_t size);
    std::uint64_t GetPosition() const override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    std::string GetFilePath() const override { return m_path; }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    bool IsClosed() const override { return m_fd < 0; }
    int Handle() const { return m_fd; }

    // Reads at `at` without moving this file's position; safe on several
    // threads at once. Fewer bytes only at the end of the file.
    std::uint32_t ReadAt(char* out, std::uint32_t count, std::uint64_t at) const;

private:
    std::uint32_t ReadBuffered(char* out, std::uint32_t count);

    int m_fd = -1;
    // What is known without asking the system (-1: not known). Only this
    // object moves the descriptor's offset; the length is kept only for
    // files this object writes.
    mutable std::int64_t m_pos = -1;
    mutable std::int64_t m_length = -1;
    bool m_writable = false;
    std::unique_ptr<char[]> m_buffer;
    std::uint32_t m_bufferSize = 0;
    std::uint32_t m_buffered = 0;    // bytes in the buffer
    std::uint64_t m_bufferStart = 0;  // file offset of its first byte
    std::string m_path;
    std::uint64_t m_writeBackEvery = 0;
    std::uint64_t m_unstarted = 0;
};
