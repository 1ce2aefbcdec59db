/*
 * Implements a file held in one heap block, where the first m_nDataSize bytes of m_nBufSize are
 * data and m_nPos is where Read and Write work. Write calls Grow before copying and raises the
 * data size when it passes the end. Read stops at the data size. Close frees the block only when
 * it is owned and resets every counter, so a later Write starts a new block through realloc of
 * null.
 */
#include "zip/ZipMemFile.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "zip/ZipException.h"

CZipMemFile::CZipMemFile(char* data, std::uint32_t length, std::uint32_t growStep, bool autoDelete)
    : m_nGrowBy(growStep), m_nBufSize(length), m_nDataSize(length), m_lpBuf(data), m_bAutoDelete(autoDelete)
{
}

void CZipMemFile::Close()
{
    if (m_bAutoDelete)
        std::free(m_lpBuf);
    m_lpBuf = nullptr;
    m_nPos = m_nBufSize = m_nDataSize = 0;
}

void CZipMemFile::Grow(std::uint64_t size)
{
    if (m_nBufSize >= size)
        return;
    // Growth throws memError for a step of zero, for sizes beyond 32 bits, or for a block the
    // caller still owns.
    if (m_nGrowBy == 0 || size > std::numeric_limits<std::uint32_t>::max() || !m_bAutoDelete)
        ZipThrow(CZipException::memError);
    std::uint64_t capacity = m_nBufSize;
    // Whole grow steps; at least doubling keeps a long run of writes linear.
    const std::uint64_t step = std::max<std::uint64_t>(m_nGrowBy, capacity);
    // For example, with 1024 held, a step of 1024 and 3000 asked for, capacity goes 2048, then
    // 3072.
    while (capacity < size)
        capacity += step;
    capacity = std::min<std::uint64_t>(capacity, std::numeric_limits<std::uint32_t>::max());
    char* block = static_cast<char*>(std::realloc(m_lpBuf, capacity));
    if (block == nullptr)
        ZipThrow(CZipException::memError);
    m_lpBuf = block;
    m_nBufSize = static_cast<std::uint32_t>(capacity);
}

std::uint64_t CZipMemFile::Seek(std::int64_t offset, int origin)
{
    std::int64_t base;
    if (origin == begin)
        base = 0;
    else if (origin == current)
        base = m_nPos;
    else if (origin == end)
        base = m_nDataSize;
    else
        return m_nPos;
    const std::int64_t pos = base + offset;
    // Positions below zero or beyond 32 bits throw badZipFile.
    if (pos < 0 || pos > std::numeric_limits<std::uint32_t>::max())
        ZipThrow(CZipException::badZipFile);
    m_nPos = static_cast<std::uint32_t>(pos);
    return m_nPos;
}

void CZipMemFile::SetLength(std::uint64_t length)
{
    if (m_nBufSize < length)
        Grow(length);
    else
        m_nPos = static_cast<std::uint32_t>(length);
    if (m_nPos > length)
        m_nPos = static_cast<std::uint32_t>(length);
    // Either branch sets the data size to the new length; a larger length grows the block first.
    m_nDataSize = static_cast<std::uint32_t>(length);
}

std::uint32_t CZipMemFile::Read(void* buffer, std::uint32_t count)
{
    // At or past the end of the data, nothing is copied and 0 is returned.
    if (m_nPos >= m_nDataSize)
        return 0;
    const std::uint32_t n = std::min(count, m_nDataSize - m_nPos);
    std::memcpy(buffer, m_lpBuf + m_nPos, n);
    m_nPos += n;
    return n;
}

void CZipMemFile::Write(const void* buffer, std::uint32_t count)
{
    if (count == 0)
        return;
    // The end is summed in 64 bits, so a position near the 32-bit limit plus count reaches Grow
    // and throws instead of wrapping.
    const std::uint64_t endPos = static_cast<std::uint64_t>(m_nPos) + count;
    Grow(endPos);
    std::memcpy(m_lpBuf + m_nPos, buffer, count);
    m_nPos = static_cast<std::uint32_t>(endPos);
    if (m_nDataSize < m_nPos)
        m_nDataSize = m_nPos;
}
