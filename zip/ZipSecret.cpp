#include "zip/ZipSecret.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace {

std::size_t PageSize()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

CZipSecret::CZipSecret(std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t page = PageSize();
    // Whole pages: unlocking one secret never unlocks another's page.
    m_capacity = (size + page - 1) / page * page;
    m_data = static_cast<unsigned char*>(std::aligned_alloc(page, m_capacity));
    if (!m_data)
        throw std::bad_alloc();
    // Without the right to lock (RLIMIT_MEMLOCK) the bytes still work; they
    // may then reach swap.
    (void)::mlock(m_data, m_capacity);
    // Nor into a core dump, whatever the process's own setting.
    (void)::madvise(m_data, m_capacity, MADV_DONTDUMP);
    std::memset(m_data, 0, m_capacity);
    m_size = size;
}

CZipSecret::CZipSecret(std::string_view bytes) : CZipSecret(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(m_data, bytes.data(), bytes.size());
}

CZipSecret::~CZipSecret() { Clear(); }

CZipSecret::CZipSecret(CZipSecret&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
{
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

CZipSecret& CZipSecret::operator=(CZipSecret&& other) noexcept
{
    if (this != &other) {
        Clear();
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

void CZipSecret::Shrink(std::size_t size)
{
    if (size >= m_size)
        return;
    Wipe(m_data + size, m_size - size);
    m_size = size;
}

void CZipSecret::Clear()
{
    if (!m_data)
        return;
    Wipe(m_data, m_capacity);
    ::munlock(m_data, m_capacity);
    (void)::madvise(m_data, m_capacity, MADV_DODUMP);  // the pages go back to the heap
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void CZipSecret::Wipe(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void CZipSecret::Wipe(std::string& text)
{
    // The whole capacity: a shorter text may have left older bytes behind.
    if (text.capacity())
        Wipe(text.data(), text.capacity());
    text.clear();
}
