#pragma once
// The archive key of this session once the program password unsealed it
// (the whole key ring, see ArchiveKeys): set from the user-interface
// thread, copied by the jobs on worker threads.
#include <mutex>

#include "zip/ZipSecret.h"

namespace tervax {

class SessionKey {
public:
    void Set(CZipSecret key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_key = std::move(key);
    }
    CZipSecret Copy() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CZipSecret(m_key.View());
    }
    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_key.Empty();
    }

private:
    mutable std::mutex m_mutex;
    CZipSecret m_key;
};

}  // namespace tervax
