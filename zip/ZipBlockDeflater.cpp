/*
 * Compresses one entry's data as a series of fixed-size deflate blocks, optionally on worker
 * threads, and hands the compressed bytes to a sink in input order. Begin resets totals and
 * prepares a slot, Write fills slots and submits each full one, and Finish submits the remainder
 * as the last block and drains every pending slot. Slots form a ring: m_fill is being filled and
 * m_emit is the oldest submitted. Workers take slots from m_queue and set finished under m_mutex;
 * EmitOldest waits for that, merges CRCs and calls the sink on the caller's thread.
 */
#include "zip/ZipBlockDeflater.h"

#include "platform/WorkerGroup.h"
#include "zip/ZipException.h"

#include <algorithm>
#include <cstring>

// One ring entry, holding its input, its own deflater and output buffer, and the result fields
// that Compress fills.
struct CZipBlockDeflater::Slot {
    // Dictionary (the previous block's tail) then the block itself.
    std::unique_ptr<char[]> input;
    std::uint32_t dictionary = 0;
    std::uint32_t size = 0;
    std::unique_ptr<char[]> output;
    std::uint32_t outputSize = 0;
    // Bytes of output written by the latest Compress of this slot.
    std::uint32_t produced = 0;
    // CRC of this block's data alone; EmitOldest folds it into the entry's CRC.
    std::uint32_t crc = 0;
    bool last = false;
    bool busy = false;      // submitted and not yet emitted
    bool finished = false;  // compressed (or failed)
    std::exception_ptr error;
    std::unique_ptr<IZipDeflater> deflater;
};

CZipBlockDeflater::CZipBlockDeflater(int level, unsigned threads, std::uint32_t blockSize)
    : m_level(level), m_blockSize(std::max<std::uint32_t>(blockSize, 65536))
{
    if (threads == 0)
        threads = platform::CoreCount();
    m_threadCount = threads;
    // The caller fills one while the others are compressed or wait their turn.
    m_slots.resize(threads > 1 ? threads + 2 : 2);
}

CZipBlockDeflater::~CZipBlockDeflater()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    // Workers see m_stop on waking and return, so Join does not wait for queued slots.
    m_group.Join();
}

bool CZipBlockDeflater::StartThreads()
{
    // Threads start lazily on the first hand-off, and later Submits compress inline if Start
    // launched none.
    if (m_group.Size() == 0 && m_threadCount >= 2 && m_group.Start(m_threadCount, [this](unsigned) { Work(); }) == 0)
        m_threadCount = 1;  // none to be had: this thread compresses from now on
    return m_group.Size() > 0;
}

void CZipBlockDeflater::Work()
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            slot = m_queue.front();
            m_queue.pop_front();
        }
        // Compression runs outside the lock so several slots can proceed at once.
        Compress(*slot);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot->finished = true;
        }
        m_done.notify_all();
    }
}

void CZipBlockDeflater::Compress(Slot& slot)
{
    try {
        if (!slot.output) {
            slot.outputSize = static_cast<std::uint32_t>(ZipCodec::DeflateBound(m_blockSize));
            slot.output.reset(new char[slot.outputSize]);
        }
        // The deflater is kept per slot and remade only when the level differs.
        if (!slot.deflater || slot.deflater->Level() != m_level)
            slot.deflater = ZipCodec::MakeDeflater(m_level);
        const char* data = slot.input.get() + kWindow;
        slot.crc = ZipCodec::Crc32(0, data, slot.size);
        // The tail copied from the previous block sits just before data and is passed as the
        // dictionary.
        slot.deflater->Reset(data - slot.dictionary, slot.dictionary);
        // Only the last block finishes the stream; the others are flushed so that EmitOldest can
        // join their outputs back to back.
        const ZipFlush flush = slot.last ? ZipFlush::Finish : ZipFlush::Sync;
        std::uint32_t in = 0;
        slot.produced = 0;
        for (;;) {
            const ZipCodecStep step = slot.deflater->Deflate(data + in, slot.size - in, slot.output.get() + slot.produced,
                                                             slot.outputSize - slot.produced, flush);
            in += step.consumed;
            slot.produced += step.produced;
            if (step.done)
                break;
            // A step that neither reads nor writes cannot progress, so it throws instead of
            // looping forever.
            if (step.consumed == 0 && step.produced == 0)
                ZipThrow(CZipException::bufError);
        }
    } catch (...) {
        // Failures are stored and rethrown by EmitOldest on the caller's thread, in block order.
        slot.error = std::current_exception();
    }
}

void CZipBlockDeflater::Begin(Sink sink)
{
    // Blocks still in flight from an earlier entry are waited for and dropped, not emitted.
    Abandon();
    m_sink = std::move(sink);
    m_crc = 0;
    m_totalIn = 0;
    m_totalOut = 0;
    m_havePrevious = false;
    Acquire();
}

CZipBlockDeflater::Slot& CZipBlockDeflater::Acquire()
{
    auto& holder = m_slots[m_fill];
    if (!holder)
        holder = std::make_unique<Slot>();
    Slot& slot = *holder;
    // A slot still holding an unemitted block is reused only after EmitOldest drains up to it, so
    // the ring never overwrites pending work.
    while (slot.busy)
        EmitOldest();
    if (!slot.input)
        slot.input.reset(new char[kWindow + m_blockSize]);
    slot.size = 0;
    slot.dictionary = 0;
    slot.last = false;
    slot.finished = false;
    slot.error = nullptr;
    if (m_havePrevious) {
        // The window of the block before: copies made while that block may be
        // read by a worker; neither writes it.
        const Slot& previous = *m_slots[(m_fill + m_slots.size() - 1) % m_slots.size()];
        // After a first block of 100 bytes with no dictionary, kept is the smaller of kWindow and
        // 100.
        const std::uint32_t kept = std::min<std::uint32_t>(kWindow, previous.dictionary + previous.size);
        std::memcpy(slot.input.get() + kWindow - kept, previous.input.get() + kWindow + previous.size - kept, kept);
        slot.dictionary = kept;
    }
    return slot;
}

void CZipBlockDeflater::Write(const void* data, std::uint32_t size)
{
    const char* in = static_cast<const char*>(data);
    while (size > 0) {
        Slot& slot = *m_slots[m_fill];
        const std::uint32_t n = std::min(size, m_blockSize - slot.size);
        std::memcpy(slot.input.get() + kWindow + slot.size, in, n);
        slot.size += n;
        in += n;
        size -= n;
        m_totalIn += n;
        // A full block is sent off at once and a fresh slot is acquired, which may wait in
        // EmitOldest when the ring is full.
        if (slot.size == m_blockSize) {
            Submit(slot, false);
            Acquire();
        }
    }
}

void CZipBlockDeflater::Submit(Slot& slot, bool last)
{
    slot.last = last;
    slot.busy = true;
    ++m_pending;
    // m_fill moves on before compression, so Acquire reads this slot as the previous one.
    m_fill = (m_fill + 1) % m_slots.size();
    m_havePrevious = true;
    // A last block with nothing else pending runs inline, so an entry smaller than one block never
    // starts threads.
    if (m_threadCount < 2 || (last && m_pending == 1) || !StartThreads()) {
        // Alone (a small entry, or one core): no hand-off.
        Compress(slot);
        slot.finished = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(&slot);
    }
    m_work.notify_one();
}

void CZipBlockDeflater::EmitOldest()
{
    Slot& slot = *m_slots[m_emit];
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waiting on the oldest slot rather than any slot keeps sink output in input order.
        m_done.wait(lock, [&] { return slot.finished; });
    }
    slot.busy = false;
    m_emit = (m_emit + 1) % m_slots.size();
    --m_pending;
    // The slot is released and m_pending reduced before the rethrow, so the ring bookkeeping stays
    // consistent.
    if (slot.error)
        std::rethrow_exception(slot.error);
    // Block CRCs start from zero, so each one is merged with its length into the running entry
    // CRC.
    m_crc = ZipCodec::Crc32Combine(m_crc, slot.crc, slot.size);
    m_totalOut += slot.produced;
    if (slot.produced)
        m_sink(slot.output.get(), slot.produced);
}

void CZipBlockDeflater::Finish()
{
    // The slot being filled is submitted even when empty, so the stream always gets a final block.
    Submit(*m_slots[m_fill], true);
    while (m_pending > 0)
        EmitOldest();
    // The next entry then starts without a dictionary from this one.
    m_havePrevious = false;
}

void CZipBlockDeflater::Abandon()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& holder : m_slots) {
        if (!holder || !holder->busy)
            continue;
        // The wait releases m_mutex, letting workers mark slots finished; the results of these
        // slots are discarded.
        m_done.wait(lock, [&] { return holder->finished; });
        holder->busy = false;
    }
    m_pending = 0;
    // With no slot busy, the ring can restart at slot zero.
    m_fill = m_emit = 0;
    m_havePrevious = false;
}
