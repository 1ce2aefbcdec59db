#include "engine/Locker.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace engine {

namespace {

// Out of descriptors or memory: the hold is kept in the table alone.
bool OutOfResources(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

}  // namespace

Locker& Locker::Instance()
{
    static Locker table;
    return table;
}

std::size_t Locker::DescriptorBound()
{
    // An eighth of the soft limit, so that the window system, the jobs'
    // workers and the archives they write always find descriptors.
    constexpr std::size_t kMost = 1024;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    return std::min<std::size_t>(kMost, static_cast<std::size_t>(limit.rlim_cur / 8));
}

void Locker::Hold(const std::string& archivePath)
{
    std::lock_guard guard(m_mutex);
    if (m_held.count(archivePath))
        return;
    if (m_descriptors >= DescriptorBound()) {
        m_held.emplace(archivePath, std::nullopt);
        return;
    }
    platform::FileLock lock;
    if (lock.HoldExisting(archivePath)) {
        m_held.emplace(archivePath, std::move(lock));
        ++m_descriptors;
    } else if (OutOfResources(errno)) {
        m_held.emplace(archivePath, std::nullopt);
    }
}

void Locker::Release(const std::string& archivePath)
{
    std::lock_guard guard(m_mutex);
    const auto found = m_held.find(archivePath);
    if (found == m_held.end())
        return;
    if (found->second)
        --m_descriptors;
    m_held.erase(found);
}

bool Locker::IsHeld(const std::string& archivePath) const
{
    std::lock_guard guard(m_mutex);
    return m_held.count(archivePath) != 0;
}

std::size_t Locker::DescriptorsHeld() const
{
    std::lock_guard guard(m_mutex);
    return m_descriptors;
}

void Locker::Clear()
{
    std::lock_guard guard(m_mutex);
    m_held.clear();
    m_descriptors = 0;
}

}  // namespace engine
