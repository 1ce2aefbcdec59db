/*
 * Fills the chunks of one entry ahead of its reader. Workers claim batches of consecutive chunk
 * indices; chunk i always uses buffer i % m_slots. They call Fill outside the lock, then publish
 * each chunk's size and ready flag. Next hands the chunks over in order and gives back the buffer
 * of the chunk handed out before. m_claimed, m_taken and m_holding, guarded by m_mutex, decide
 * which buffers are free, and the single m_changed wakes both sides. Start calls Stop first, so it
 * can also restart a run.
 */
#include "zip/ZipReadAhead.h"

#include <algorithm>

#include "zip/ZipCheckedMath.h"

void CZipReadAhead::Start(std::uint64_t total, Fill fill, unsigned workers, unsigned batch)
{
    Stop();
    // Fewer workers than asked may be granted. With none, m_slots becomes 2 and Next fills inline.
    workers = m_group.Reserve(std::clamp(workers, 1u, kMaxWorkers));
    m_batch = std::clamp(batch, 1u, kMaxBatch);
    // 4 workers with batches of 4 use 18 buffers, all of kBuffers.
    m_slots = workers * m_batch + 2;
    for (unsigned i = 0; i < m_slots; ++i) {
        // Buffers survive Stop and later Starts, and are allocated only on first use.
        if (!m_buffers[i])
            m_buffers[i].reset(new char[kChunk]);
        m_ready[i] = false;
    }
    m_fill = std::move(fill);
    m_total = total;
    m_chunks = ZipCheckedMath::Pieces(total, kChunk);
    m_claimed = 0;
    m_taken = 0;
    m_holding = false;
    m_stop = false;
    m_error = nullptr;
    m_active = true;
    m_inline = m_group.Start([this](unsigned) { Work(); }) == 0;  // fewer workers, same chunks
}

void CZipReadAhead::Work()
{
    Chunk chunks[kMaxBatch];
    for (;;) {
        unsigned count = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A chunk's buffer is free once the caller gave back the chunk
            // that used it before.
            m_changed.wait(lock, [&] {
                // The chunk the caller still holds is not yet free. With 3 slots and m_taken 5
                // while holding, 4 are released, so chunks up to index 6 may be claimed.
                const std::uint64_t released = m_taken - (m_holding ? 1 : 0);
                return m_stop || m_error || m_claimed >= m_chunks || m_claimed < released + m_slots;
            });
            if (m_stop || m_error || m_claimed >= m_chunks)
                return;
            const std::uint64_t released = m_taken - (m_holding ? 1 : 0);
            // A batch is limited by the batch size, the chunks left and the free buffers. The last
            // chunk may be short: of 2.5 MiB, chunk 2 holds 0.5 MiB.
            const std::uint64_t most = std::min<std::uint64_t>({m_batch, m_chunks - m_claimed, released + m_slots - m_claimed});
            for (; count < most; ++count) {
                const std::uint64_t chunk = m_claimed++;
                chunks[count] = {m_buffers[chunk % m_slots].get(),
                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, m_total - chunk * kChunk)), chunk};
            }
        }
        try {
            // Called without the lock, so batches fill side by side and may finish in any order.
            m_fill(chunks, count);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the first failure is kept. Every worker stops once it sees m_error.
            if (!m_error)
                m_error = std::current_exception();
            m_changed.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (unsigned i = 0; i < count; ++i) {
                const auto slot = static_cast<unsigned>(chunks[i].index % m_slots);
                m_sizes[slot] = chunks[i].size;
                m_ready[slot] = true;
            }
        }
        m_changed.notify_all();
    }
}

std::pair<const char*, std::uint32_t> CZipReadAhead::Next()
{
    const unsigned slot = static_cast<unsigned>(m_taken % m_slots);
    if (m_inline) {
        Chunk chunk{m_buffers[slot].get(), static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, m_total - m_taken * kChunk)),
                    m_taken};
        m_fill(&chunk, 1);
        // m_claimed follows m_taken, so the inline path keeps the same counts a worker would.
        m_claimed = ++m_taken;
        return {chunk.data, chunk.size};
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Giving back the held chunk frees its buffer, which wakes any worker waiting on it.
    m_holding = false;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_ready[slot] || m_error; });
    // A chunk filled before a failure is still handed over. The failure is rethrown only when the
    // chunk asked for never came.
    if (!m_ready[slot])
        std::rethrow_exception(m_error);
    m_ready[slot] = false;
    ++m_taken;
    m_holding = true;
    return {m_buffers[slot].get(), m_sizes[slot]};
}

void CZipReadAhead::Stop()
{
    if (!m_active)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // m_error is not cleared here; the next Start clears it.
    m_group.Join();  // a worker's failure is already in m_error
    m_active = false;
    m_inline = false;
}
