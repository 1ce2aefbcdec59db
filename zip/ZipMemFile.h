/*
 * A file kept in one heap block that is either owned and grown with realloc or wrapped from the
 * caller. GetLength reports the bytes written, not the block's capacity.
 */
#pragma once
// A growable file in memory.
#include "zip/ZipAbstractFile.h"

class CZipMemFile : public CZipAbstractFile {
public:
    explicit CZipMemFile(std::uint32_t growStep = 1024) : m_nGrowBy(growStep) {}
    // Wraps a caller's block; autoDelete decides whether Close frees it.
    CZipMemFile(char* data, std::uint32_t length, std::uint32_t growStep = 0, bool autoDelete = false);
    ~CZipMemFile() override { Close(); }
    CZipMemFile(const CZipMemFile&) = delete;
    CZipMemFile& operator=(const CZipMemFile&) = delete;

    void Close() override;
    void Flush() override {}
    std::uint64_t GetPosition() const override { return m_nPos; }
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetLength() const override { return m_nDataSize; }
    void SetLength(std::uint64_t length) override;
    std::string GetFilePath() const override { return {}; }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    // True after Close, and for a default-constructed file before its first write.
    bool IsClosed() const override { return m_lpBuf == nullptr; }

    const char* Data() const { return m_lpBuf; }
    std::string ToString() const { return m_lpBuf ? std::string(m_lpBuf, m_nDataSize) : std::string(); }

private:
    void Grow(std::uint64_t size);

    // Smallest growth in bytes; zero forbids growing.
    std::uint32_t m_nGrowBy;
    std::uint32_t m_nPos = 0;
    // Bytes allocated; always at least m_nDataSize.
    std::uint32_t m_nBufSize = 0;
    std::uint32_t m_nDataSize = 0;
    char* m_lpBuf = nullptr;
    // Whether Close frees the block and Grow may realloc it.
    bool m_bAutoDelete = true;
};
