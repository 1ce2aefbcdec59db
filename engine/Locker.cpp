#include "engine/Locker.h"

namespace engine {

Locker& Locker::Instance()
{
    static Locker table;
    return table;
}

void Locker::Hold(const std::string& archivePath)
{
    std::lock_guard guard(m_mutex);
    if (m_held.count(archivePath))
        return;
    platform::FileLock lock;
    if (lock.HoldExisting(archivePath))
        m_held.emplace(archivePath, std::move(lock));
}

void Locker::Release(const std::string& archivePath)
{
    std::lock_guard guard(m_mutex);
    m_held.erase(archivePath);
}

bool Locker::IsHeld(const std::string& archivePath) const
{
    std::lock_guard guard(m_mutex);
    return m_held.count(archivePath) != 0;
}

void Locker::Clear()
{
    std::lock_guard guard(m_mutex);
    m_held.clear();
}

}  // namespace engine
