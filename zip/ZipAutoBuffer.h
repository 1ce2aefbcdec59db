/*
 * Pairs a heap byte block with its length. Copies duplicate the bytes through Assign, moves
 * transfer the block, and the char pointer conversions let it be passed wherever raw memory is
 * expected.
 */
#pragma once
// An owned byte block with its size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class CZipAutoBuffer {
public:
    CZipAutoBuffer() = default;
    explicit CZipAutoBuffer(std::uint32_t size, bool zeroFill = false) { Allocate(size, zeroFill); }
    // Members start empty, so delegating to operator= copies the source's bytes through Assign.
    CZipAutoBuffer(const CZipAutoBuffer& other) { *this = other; }
    CZipAutoBuffer& operator=(const CZipAutoBuffer& other);
    CZipAutoBuffer(CZipAutoBuffer&&) noexcept = default;
    CZipAutoBuffer& operator=(CZipAutoBuffer&&) noexcept = default;

    // Keeps the block when the size is unchanged (zero-filled when asked).
    char* Allocate(std::uint32_t size, bool zeroFill = false);
    void Release();

    char* GetBuffer() { return m_pBuffer.get(); }
    const char* GetBuffer() const { return m_pBuffer.get(); }
    std::uint32_t GetSize() const { return m_iSize; }
    // Returns false after Release, after Assign of zero bytes, or after Allocate(0).
    bool IsAllocated() const { return m_pBuffer != nullptr; }
    operator char*() { return m_pBuffer.get(); }
    operator const char*() const { return m_pBuffer.get(); }

    void Assign(const void* data, std::uint32_t size);
    // Takes exactly m_iSize bytes, embedded zeros included; an empty buffer gives an empty string.
    std::string ToString() const { return m_iSize ? std::string(m_pBuffer.get(), m_iSize) : std::string(); }

private:
    std::unique_ptr<char[]> m_pBuffer;
    // Length in bytes of the block held by m_pBuffer.
    std::uint32_t m_iSize = 0;
};
