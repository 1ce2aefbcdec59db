/*
 * Reads and decrypts the data of several traditional-cipher entries on worker threads while each
 * entry's reader consumes earlier chunks. Join registers a Lane holding the file span, the
 * starting keys and up to kBuffers buffers, and starts worker threads as needed. Work picks up to
 * four lanes that want a chunk, reads and decrypts them outside the lock, then publishes the
 * results. Next hands chunks to the reader strictly in order, and Leave retires a lane once no
 * worker is filling it. All lane flags and counters, m_lanes, m_spare and m_turn are guarded by
 * m_mutex.
 */
#include "zip/ZipStreamInterleaver.h"

#include <algorithm>
#include <iterator>

#include "platform/WorkerGroup.h"
#include "zip/ZipCheckedMath.h"
#include "zip/ZipCodec.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"
#include "zip/ZipSecret.h"

// A thread count of 0 takes the core count; the table is the CRC table that the cipher's key
// update indexes.
CZipStreamInterleaver::CZipStreamInterleaver(unsigned threads)
    : m_mostThreads(threads == 0 ? platform::CoreCount() : threads), m_table(ZipCodec::CrcTable())
{
}

CZipStreamInterleaver::~CZipStreamInterleaver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the lock so that a worker between checking its wait predicate and
        // sleeping cannot miss it.
        m_stop = true;
    }
    m_work.notify_all();
    m_groups.clear();  // joins
}

std::unique_ptr<CZipStreamInterleaver::Stream> CZipStreamInterleaver::Join(const CZipFile& file, std::uint64_t start,
                                                                           std::uint64_t size, const CZipKeys& keys)
{
    auto lane = std::make_unique<Lane>();
    lane->file = &file;
    lane->start = start;
    lane->size = size;
    lane->chunks = ZipCheckedMath::Pieces(size, kChunk);
    lane->keys = keys;
    // A one-chunk entry gets a single buffer, so its slot 1 stays empty.
    const auto needed = static_cast<unsigned>(std::min<std::uint64_t>(kBuffers, lane->chunks));
    std::unique_lock<std::mutex> lock(m_mutex);
    // A thread for every four streams: fewer in a loop would cost more CPU
    // for the same bytes, and a thread turns from one stream to the next.
    const std::size_t wanted =
        std::min<std::size_t>(m_mostThreads, std::max<std::size_t>(1, (m_lanes.size() + 1) / kStreamsAThread));
    // For example, a sixth lane joining beside five wants (5+1)/4 = 1 thread, and an eighth wants
    // 2, capped at m_mostThreads.
    while (m_groups.size() < wanted) {
        // A group a thread, since threads join as streams do.
        auto group = std::make_unique<platform::WorkerGroup>();
        // Start returning 0 means no thread came up; the lane is not in m_lanes yet and holds no
        // buffers, so returning drops it cleanly.
        if (group->Start(1, [this](unsigned) { Work(); }) == 0) {
            if (m_groups.empty())
                return nullptr;  // the caller reads it alone
            break;
        }
        m_groups.push_back(std::move(group));
    }
    for (unsigned i = 0; i < needed; ++i) {
        // Buffers left behind by earlier lanes are reused before new ones are allocated.
        if (!m_spare.empty()) {
            lane->buffers[i] = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            lane->buffers[i].reset(new char[kChunk]);
        }
    }
    // The lane is published only once its buffers are set, because workers write into them as soon
    // as Wants holds.
    m_lanes.push_back(lane.get());
    lock.unlock();
    m_work.notify_one();
    return std::unique_ptr<Stream>(new Stream(*this, std::move(lane)));
}

// With taken 3 and holding, the reader keeps chunk 2 in slot 0; filled 3 may still go into slot 1,
// but filled 4 would overwrite slot 0, so 4 < 2 + 2 fails.
bool CZipStreamInterleaver::Wants(const Lane& lane) const
{
    // A buffer is free once the reader gave back the chunk that used it.
    const std::uint64_t released = lane.taken - (lane.holding ? 1 : 0);
    return !lane.leaving && !lane.filling && !lane.error && lane.filled < lane.chunks &&
           lane.filled < released + kBuffers;
}

void CZipStreamInterleaver::Work()
{
    Lane* picked[kStreamsAThread];
    CZipKeys keys[kStreamsAThread];
    unsigned char* data[kStreamsAThread];
    std::uint32_t sizes[kStreamsAThread];
    Lane* failed[kStreamsAThread];
    std::exception_ptr errors[kStreamsAThread];
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] {
            return m_stop || std::any_of(m_lanes.begin(), m_lanes.end(), [&](const Lane* l) { return Wants(*l); });
        });
        if (m_stop) {
            CZipSecret::Wipe(keys, sizeof keys);  // cipher states: as good as the password
            return;
        }
        // Up to four lanes that want a chunk, from where the last pick ended.
        unsigned count = 0;
        const std::size_t lanes = m_lanes.size();
        auto at = m_lanes.begin();
        // The modulo re-bases m_turn after lanes have left; lanes is nonzero here because the wait
        // saw a lane that wants a chunk.
        std::advance(at, static_cast<std::ptrdiff_t>(m_turn % lanes));
        for (std::size_t seen = 0; seen < lanes && count < kStreamsAThread; ++seen) {
            Lane* lane = *at;
            if (++at == m_lanes.end())
                at = m_lanes.begin();
            if (!Wants(*lane))
                continue;
            // Marking the lane as filling keeps other workers from picking it and makes Leave
            // wait.
            lane->filling = true;
            const std::uint64_t chunk = lane->filled;
            picked[count] = lane;
            keys[count] = lane->keys;
            data[count] = reinterpret_cast<unsigned char*>(lane->buffers[chunk % kBuffers].get());
            // Only the last chunk is short: an entry of 2.5 chunks gets a half chunk for chunk 2.
            sizes[count] = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, lane->size - chunk * kChunk));
            ++count;
        }
        m_turn = (m_turn + count) % lanes;
        // The file read and the decryption run unlocked so that readers and other workers are not
        // held up.
        lock.unlock();

        // A lane being filled is touched by no one else: its reader waits
        // for the chunk, and its stream waits for it to end before leaving.
        unsigned read = 0;
        unsigned failures = 0;
        for (unsigned i = 0; i < count; ++i) {
            const Lane& lane = *picked[i];
            try {
                const std::string& path = lane.file->GetFilePath();
                const std::uint64_t offset =
                    ZipCheckedMath::Sum({lane.start, ZipCheckedMath::Product(lane.filled, kChunk, path)}, path);
                // A short read is reported as a bad zip file.
                if (lane.file->ReadAt(reinterpret_cast<char*>(data[i]), sizes[i], offset) != sizes[i])
                    ZipThrow(CZipException::badZipFile, lane.file->GetFilePath());
            } catch (...) {
                // A failed lane keeps its keys and filled count; its error reaches the reader only
                // after the earlier chunks are taken.
                failed[failures] = picked[i];
                errors[failures++] = std::current_exception();
                continue;
            }
            // The ones read stay side by side, in place of those that failed.
            picked[read] = picked[i];
            keys[read] = keys[i];
            data[read] = data[i];
            sizes[read] = sizes[i];
            ++read;
        }
        // DecryptStreams leaves each stream's keys at the end of its chunk, so the lane's next
        // chunk continues from there.
        if (read > 0)
            ZipTraditionalCipher::DecryptStreams(keys, m_table, data, sizes, read);

        lock.lock();
        for (unsigned i = 0; i < read; ++i) {
            Lane& lane = *picked[i];
            lane.sizes[lane.filled % kBuffers] = sizes[i];
            lane.keys = keys[i];
            ++lane.filled;
            lane.filling = false;
        }
        for (unsigned i = 0; i < failures; ++i) {
            failed[i]->error = errors[i];
            failed[i]->filling = false;
        }
        // Every waiting reader and Leave share m_ready, so all of them are woken.
        m_ready.notify_all();
    }
}

std::pair<const char*, std::uint32_t> CZipStreamInterleaver::Next(Lane& lane)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Giving back the held chunk frees a buffer, which may let the lane want another chunk.
    if (lane.holding) {
        lane.holding = false;
        m_work.notify_one();
    }
    m_ready.wait(lock, [&] { return lane.taken < lane.filled || lane.error; });
    // The error is thrown only when no decrypted chunk is left; it stays set, so later calls throw
    // it again.
    if (lane.taken == lane.filled)
        std::rethrow_exception(lane.error);
    const auto slot = static_cast<unsigned>(lane.taken % kBuffers);
    ++lane.taken;
    lane.holding = true;
    return {lane.buffers[slot].get(), lane.sizes[slot]};
}

void CZipStreamInterleaver::Leave(Lane* lane)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Setting leaving stops new picks; waiting for filling to clear keeps a worker from writing
    // into a lane that is about to be freed.
    lane->leaving = true;
    m_ready.wait(lock, [&] { return !lane->filling; });
    m_lanes.remove(lane);
    // The keys are wiped and the buffers kept in m_spare for later lanes; m_turn past the new end
    // is handled by the modulo in Work.
    CZipSecret::Wipe(&lane->keys, sizeof lane->keys);
    for (auto& buffer : lane->buffers)
        if (buffer)
            m_spare.push_back(std::move(buffer));
}
