#pragma once
// Bytes of key material: on pages of their own that are kept out of swap
// where the system allows it (mlock) and out of core dumps (MADV_DONTDUMP),
// and wiped before they are given back.
#include <cstddef>
#include <string>
#include <string_view>

class CZipSecret {
public:
    CZipSecret() = default;
    explicit CZipSecret(std::size_t size);
    explicit CZipSecret(std::string_view bytes);
    ~CZipSecret();
    CZipSecret(CZipSecret&& other) noexcept;
    CZipSecret& operator=(CZipSecret&& other) noexcept;
    CZipSecret(const CZipSecret&) = delete;
    CZipSecret& operator=(const CZipSecret&) = delete;

    unsigned char* Data() { return m_data; }
    const unsigned char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    std::string_view View() const { return {reinterpret_cast<const char*>(m_data), m_size}; }
    // Keeps the first `size` bytes (never grows).
    void Shrink(std::size_t size);
    void Clear();

    // Wipes a buffer the compiler must not optimise away.
    static void Wipe(void* data, std::size_t size);
    static void Wipe(std::string& text);

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;  // whole pages
};
