/*
 * Implements copying, sizing and release of the owned block. m_iSize stays equal to the block's
 * length, and the pointer stays null whenever the size is zero.
 */
#include "zip/ZipAutoBuffer.h"

CZipAutoBuffer& CZipAutoBuffer::operator=(const CZipAutoBuffer& other)
{
    if (this == &other)
        return *this;
    Assign(other.GetBuffer(), other.GetSize());
    return *this;
}

char* CZipAutoBuffer::Allocate(std::uint32_t size, bool zeroFill)
{
    if (size != m_iSize) {
        // Size zero leaves a null pointer, so IsAllocated then returns false.
        m_pBuffer.reset(size ? new char[size] : nullptr);
        m_iSize = size;
    }
    if (zeroFill && size)
        std::memset(m_pBuffer.get(), 0, size);
    return m_pBuffer.get();
}

void CZipAutoBuffer::Release()
{
    m_pBuffer.reset();
    m_iSize = 0;
}

void CZipAutoBuffer::Assign(const void* data, std::uint32_t size)
{
    if (size == 0) {
        Release();
        return;
    }
    // The bytes are copied into a fresh block before the old one is replaced, so data may point
    // into this buffer's own block.
    std::unique_ptr<char[]> block(new char[size]);
    std::memcpy(block.get(), data, size);
    m_pBuffer = std::move(block);
    m_iSize = size;
}
