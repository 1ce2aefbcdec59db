#pragma once
// A disk file. Failures throw CZipFileException with the cause from errno.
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
    // Takes ownership of an already open descriptor.
    void Attach(int fd, const std::string& path);
    void Close() override;
    void Flush() override;
    // fsync of the file.
    void Sync();
    // Starts the write-back of what was written (without waiting) every
    // `bytes` written, so that the closing fsync waits only for the tail.
    void SetStartWriteBack(std::uint64_t bytes) { m_writeBackEvery = bytes; }
    std::uint64_t GetPosition() const override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    std::string GetFilePath() const override { return m_path; }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    bool IsClosed() const override { return m_fd < 0; }
    int Handle() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_writeBackEvery = 0;
    std::uint64_t m_unstarted = 0;
};
