#include "zip/ZipReadAhead.h"

#include <algorithm>

#include "zip/ZipException.h"

void CZipReadAhead::Start(std::uint64_t total, Fill fill)
{
    Stop();
    for (auto& b : m_buffers)
        if (!b)
            b.reset(new char[kChunk]);
    m_fill = std::move(fill);
    m_left = total;
    m_ready = 0;
    m_head = 0;
    m_holding = false;
    m_stop = false;
    m_error = nullptr;
    m_worker = std::thread([this] { Work(); });
}

void CZipReadAhead::Work()
{
    int slot = 0;
    for (;;) {
        std::uint32_t n = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // One buffer stays with the caller while it is used.
            m_changed.wait(lock, [&] { return m_stop || m_ready + (m_holding ? 1 : 0) < kBuffers; });
            if (m_stop || m_left == 0)
                return;
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, m_left));
            m_left -= n;
        }
        try {
            m_fill(m_buffers[slot].get(), n);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = std::current_exception();
            m_changed.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sizes[slot] = n;
            ++m_ready;
        }
        m_changed.notify_all();
        slot = (slot + 1) % kBuffers;
    }
}

std::pair<const char*, std::uint32_t> CZipReadAhead::Next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_ready > 0 || m_error; });
    if (m_ready == 0)
        std::rethrow_exception(m_error);
    const int slot = m_head;
    m_head = (m_head + 1) % kBuffers;
    --m_ready;
    m_holding = true;
    return {m_buffers[slot].get(), m_sizes[slot]};
}

void CZipReadAhead::Stop()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
}
