#include "zip/ZipEarlyCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/WorkerGroup.h"
#include "zip/ZipCheckedMath.h"
#include "zip/ZipCodec.h"
#include "zip/ZipReadAhead.h"
#include "zip/ZipTraditionalCipher.h"

namespace {

constexpr std::uint64_t kChunk = CZipReadAhead::kChunk;
constexpr std::uint32_t kInflated = 256u << 10;  // the inflater's output, checked and dropped
// A decrypting thread takes this many pieces at once (fewer only at the
// end): side by side they cost a third of what they cost one by one.
constexpr unsigned kBatch = ZipTraditionalCipher::kMaxStreams;
constexpr std::uint64_t kSpan = 256u << 10;  // read at once, when a batch's pieces lie within

}  // namespace

// One for every entry of the archive, kept to the end: what Passed compares,
// and the state of its check. Where the next piece starts and how much was
// given out concern only the entry begun last, and are kept once.
struct CZipEarlyCheck::Entry {
    std::uint64_t dataStart = 0;
    std::uint64_t size = 0;
    std::uint64_t uncompressed = 0;
    CZipKeys start{};
    std::uint32_t crc = 0;
    bool encrypted = false;
    bool deflated = false;
    bool ended = false;
    bool dropped = false;
    bool failed = false;
    bool passed = false;
};

struct CZipEarlyCheck::Piece {
    std::size_t entry = 0;
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    CZipKeys start{};
    CZipKeys end{};  // the state the piece must end in
    bool encrypted = false;
    bool first = false;
    bool last = false;
};

struct CZipEarlyCheck::Slot {
    std::unique_ptr<char[]> data;
    std::uint32_t capacity = 0;
    bool ready = false;
    bool sound = false;
};

CZipEarlyCheck::CZipEarlyCheck(const std::string& path, unsigned threads)
    : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    struct stat st {};
    if (m_fd.Get() < 0 || ::fstat(m_fd.Get(), &st) != 0) {
        m_fd.Reset();
        return;  // nothing checked early: the final read-back reads everything
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    // Four pieces side by side decrypt about twice as fast as one thread of
    // the writer or of the prepared files encrypts: half the cores keep up,
    // and the cores they leave go to the writer's own helpers.
    if (threads == 0)
        threads = (platform::CoreCount() + 1) / 2;
    threads = m_decrypting.Reserve(threads);
    for (unsigned i = 0; i < threads * kBatch * 2 + 2; ++i)
        m_slots.push_back(std::make_unique<Slot>());
    m_working = true;
    const auto guarded = [this](void (CZipEarlyCheck::*work)()) {
        return [this, work](unsigned) {
            try {
                (this->*work)();
            } catch (...) {
                GiveUp();  // nobody waits on what this thread will not do
                throw;
            }
        };
    };
    if (m_inflating.Start(1, guarded(&CZipEarlyCheck::Inflate)) == 0 ||
        m_decrypting.Start(guarded(&CZipEarlyCheck::Decrypt)) == 0)
        Stop();
}

CZipEarlyCheck::~CZipEarlyCheck()
{
    Stop();
}

void CZipEarlyCheck::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_working = false;
    }
    m_decrypters.notify_all();
    m_inflater.notify_all();
    m_finished.notify_all();
    m_inflating.Join();
    m_decrypting.Join();
}

void CZipEarlyCheck::GiveUp() noexcept
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_working = false;
    }
    m_finished.notify_all();
}

void CZipEarlyCheck::Begin(int index, std::uint64_t dataStart, const CZipKeys* keys, bool deflated)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_working || index < 0)
        return;
    Entry entry;
    entry.dataStart = dataStart;
    entry.encrypted = keys != nullptr;
    if (keys)
        entry.start = *keys;
    m_next = entry.start;
    m_lastPublished = 0;
    entry.deflated = deflated;
    m_entries.push_back(entry);
    if (m_latest.size() <= static_cast<std::size_t>(index))
        m_latest.resize(static_cast<std::size_t>(index) + 1, 0);
    m_latest[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(m_entries.size());
}

bool CZipEarlyCheck::Publish(std::uint64_t offset, std::uint64_t size, bool last)
{
    // Under the lock, for the entry begun last.
    const std::size_t entry = m_entries.size() - 1;
    Entry& e = m_entries[entry];
    // Every piece ends at a place in the file: the sums made from the
    // pieces (where they end, the spans read at once) cannot wrap. An entry
    // whose data would pass that is left to the final read-back.
    if (!ZipCheckedMath::TrySum({e.dataStart, offset, size})) {
        e.failed = true;
        return false;
    }
    do {
        Piece piece;
        piece.entry = entry;
        piece.offset = e.dataStart + offset;
        piece.size = static_cast<std::uint32_t>(std::min(size, kChunk));
        piece.start = m_next;
        piece.encrypted = e.encrypted;
        piece.first = offset == 0;
        piece.last = last && size <= kChunk;
        m_pieces.push_back(piece);
        ++m_published;
        offset += piece.size;
        size -= piece.size;
    } while (size > 0);
    m_lastPublished = offset;
    return true;
}

void CZipEarlyCheck::Boundary(const CZipKeys& keys)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_working || m_entries.empty() || m_entries.back().ended || m_entries.back().failed ||
            !Publish(m_lastPublished, kChunk, false))
            return;
        m_pieces.back().end = keys;
        m_next = keys;
        wake = BatchReady();
    }
    if (wake)
        m_decrypters.notify_one();
}

void CZipEarlyCheck::End(std::uint64_t size, std::uint64_t uncompressed, std::uint32_t crc, const CZipKeys* keys)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_working || m_entries.empty() || m_entries.back().ended)
            return;
        Entry& e = m_entries.back();
        e.size = size;
        e.uncompressed = uncompressed;
        e.crc = crc;
        e.ended = true;
        // Only the last piece of encrypted data may lack its boundary.
        if (e.failed || size < m_lastPublished || (e.encrypted && (!keys || size - m_lastPublished > kChunk))) {
            e.failed = true;
            return;
        }
        if (!Publish(m_lastPublished, size - m_lastPublished, true))
            return;
        if (keys)
            m_pieces.back().end = *keys;
        wake = BatchReady();
    }
    if (wake)
        m_decrypters.notify_one();
}

void CZipEarlyCheck::Drop(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= 0 && static_cast<std::size_t>(index) < m_latest.size() && m_latest[static_cast<std::size_t>(index)] != 0)
        m_entries[m_latest[static_cast<std::size_t>(index)] - 1].dropped = true;
}

void CZipEarlyCheck::Flushed(std::uint64_t end)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushed = end;
        wake = BatchReady();
    }
    if (wake)
        m_decrypters.notify_one();
}

bool CZipEarlyCheck::BatchReady() const
{
    std::size_t ready = 0;
    while (ready < kBatch && m_claimed + ready < m_published && Claimable(m_claimed + ready))
        ++ready;
    return ready == kBatch || (ready > 0 && m_finishing);
}

void CZipEarlyCheck::Finish()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Whatever the writer left unsaid, the file is complete now.
        m_finishing = true;
        m_flushed = std::numeric_limits<std::uint64_t>::max();
        m_decrypters.notify_all();
        m_finished.wait(lock, [&] { return !m_working || m_inflated == m_published; });
    }
    Stop();
}

bool CZipEarlyCheck::Reads(int fd) const
{
    struct stat st {};
    return m_fd.Get() >= 0 && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

bool CZipEarlyCheck::Passed(int index, std::uint64_t dataStart, const CZipKeys* keys, bool deflated,
                            std::uint64_t size, std::uint64_t uncompressed, std::uint32_t crc) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_latest.size() || m_latest[static_cast<std::size_t>(index)] == 0)
        return false;
    const Entry& e = m_entries[m_latest[static_cast<std::size_t>(index)] - 1];
    return e.passed && !e.dropped && e.dataStart == dataStart && e.encrypted == (keys != nullptr) &&
           (!keys || e.start == *keys) && e.deflated == deflated && e.size == size &&
           e.uncompressed == uncompressed && e.crc == crc;
}

bool CZipEarlyCheck::Claimable(std::size_t sequence) const
{
    const Piece& piece = m_pieces[sequence - m_firstPiece];
    return sequence < m_inflated + m_slots.size() && piece.offset + piece.size <= m_flushed;
}

bool CZipEarlyCheck::ReadAt(char* out, std::uint32_t size, std::uint64_t at) const
{
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd.Get(), out + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

void CZipEarlyCheck::Decrypt()
{
    constexpr unsigned kMost = kBatch;
    const std::uint32_t* table = ZipCodec::CrcTable();
    std::vector<char> span;
    span.reserve(kSpan);
    for (;;) {
        Piece pieces[kMost];
        Slot* slots[kMost];
        unsigned count = 0;
        bool more = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_decrypters.wait(lock, [&] { return m_stop || BatchReady(); });
            if (m_stop)
                return;
            for (; count < kMost && m_claimed < m_published && Claimable(m_claimed); ++count) {
                pieces[count] = m_pieces[m_claimed - m_firstPiece];
                slots[count] = m_slots[m_claimed % m_slots.size()].get();
                ++m_claimed;
            }
            more = BatchReady();
        }
        if (more)
            m_decrypters.notify_one();  // the next batch for another thread
        // Small pieces close together (entries of small files) come in one read.
        const std::uint64_t spanStart = pieces[0].offset;
        const std::uint64_t spanEnd = pieces[count - 1].offset + pieces[count - 1].size;
        span.clear();
        if (count > 1 && spanEnd > spanStart && spanEnd - spanStart <= kSpan) {
            span.resize(static_cast<std::size_t>(spanEnd - spanStart));
            if (!ReadAt(span.data(), static_cast<std::uint32_t>(span.size()), spanStart))
                span.clear();
        }
        CZipKeys states[kMost] = {};
        unsigned char* data[kMost] = {};
        std::uint32_t sizes[kMost] = {};
        unsigned streams = 0;
        for (unsigned i = 0; i < count; ++i) {
            Slot& slot = *slots[i];
            const Piece& piece = pieces[i];
            slot.sound = false;
            try {
                if (!slot.data || slot.capacity < piece.size) {
                    slot.capacity = std::max<std::uint32_t>(piece.size, 4096);
                    slot.data.reset(new char[slot.capacity]);
                }
            } catch (const std::bad_alloc&) {
                continue;
            }
            if (span.size() > 0 && piece.offset >= spanStart && piece.offset + piece.size <= spanStart + span.size()) {
                std::memcpy(slot.data.get(), span.data() + (piece.offset - spanStart), piece.size);
                slot.sound = true;
            } else {
                slot.sound = ReadAt(slot.data.get(), piece.size, piece.offset);
            }
            if (slot.sound && piece.encrypted) {
                states[streams] = piece.start;
                data[streams] = reinterpret_cast<unsigned char*>(slot.data.get());
                sizes[streams] = piece.size;
                ++streams;
            }
        }
        if (streams > 0)
            ZipTraditionalCipher::DecryptStreams(states, table, data, sizes, streams);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (unsigned i = 0, stream = 0; i < count; ++i) {
                Slot& slot = *slots[i];
                if (slot.sound && pieces[i].encrypted)
                    slot.sound = states[stream++] == pieces[i].end;
                slot.ready = true;
            }
        }
        m_inflater.notify_one();
    }
}

// One entry's data on its way through the inflater, piece by piece, in order.
class CZipEarlyCheck::Stream {
public:
    Stream() : m_inflater(ZipCodec::MakeInflater()), m_out(new char[kInflated]) {}

    void Start(std::size_t entry, bool deflated)
    {
        m_entry = entry;
        m_deflated = deflated;
        m_crc = 0;
        m_produced = 0;
        m_ended = false;
        m_bad = false;
        if (deflated)
            m_inflater->Reset();
    }
    // Takes the next piece of the entry (null data: it was not read sound).
    void Feed(std::size_t entry, const char* in, std::uint32_t size, bool last)
    {
        if (m_bad || entry != m_entry || !in) {
            m_bad = true;
            return;
        }
        if (!m_deflated) {
            m_crc = ZipCodec::Crc32(m_crc, in, size);
            m_produced += size;
            return;
        }
        try {
            // Input first, then (after the last piece) what the inflater holds back.
            while (!m_ended && (size > 0 || last)) {
                const ZipCodecStep step = m_inflater->Inflate(in, size, m_out.get(), kInflated);
                m_crc = ZipCodec::Crc32(m_crc, m_out.get(), step.produced);
                m_produced += step.produced;
                in += step.consumed;
                size -= step.consumed;
                m_ended = step.done;
                if (!step.done && step.consumed == 0 && step.produced == 0) {
                    m_bad = last;  // the data ended before its stream did
                    break;
                }
            }
            if (size > 0)
                m_bad = true;  // data after the end of the stream
        } catch (...) {
            m_bad = true;
        }
    }
    bool Bad() const { return m_bad; }
    // After the last piece: whether the entry is exactly what its writer said.
    bool Sound(std::uint64_t uncompressed, std::uint32_t crc) const
    {
        return !m_bad && (!m_deflated || m_ended) && m_produced == uncompressed && m_crc == crc;
    }

private:
    std::unique_ptr<IZipInflater> m_inflater;
    std::unique_ptr<char[]> m_out;
    std::size_t m_entry = std::numeric_limits<std::size_t>::max();
    bool m_deflated = false;
    std::uint32_t m_crc = 0;
    std::uint64_t m_produced = 0;
    bool m_ended = false;
    bool m_bad = false;
};

void CZipEarlyCheck::Inflate()
{
    std::unique_ptr<Stream> stream;
    try {
        stream = std::make_unique<Stream>();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_working = false;
        m_finished.notify_all();
        return;
    }
    for (;;) {
        Piece piece;
        Slot* slot = nullptr;
        bool skip = false;
        bool deflated = false;
        std::uint64_t uncompressed = 0;
        std::uint32_t crc = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_inflater.wait(lock, [&] {
                return m_stop || (m_inflated < m_published && m_slots[m_inflated % m_slots.size()]->ready);
            });
            if (m_stop)
                return;
            piece = m_pieces.front();
            slot = m_slots[m_inflated % m_slots.size()].get();
            const Entry& e = m_entries[piece.entry];
            skip = e.dropped || e.failed;
            deflated = e.deflated;
            uncompressed = e.uncompressed;
            crc = e.crc;
        }
        if (piece.first)
            stream->Start(piece.entry, deflated);
        if (!skip)
            stream->Feed(piece.entry, slot->sound ? slot->data.get() : nullptr, piece.size, piece.last);
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Entry& e = m_entries[piece.entry];
            if (!skip && stream->Bad())
                e.failed = true;
            if (piece.last && !skip)
                e.passed = stream->Sound(uncompressed, crc);
            slot->ready = false;
            m_pieces.pop_front();
            ++m_firstPiece;
            ++m_inflated;
            if (m_inflated == m_published)
                m_finished.notify_all();
            wake = BatchReady();
        }
        // A slot came free: that may complete a batch.
        if (wake)
            m_decrypters.notify_one();
    }
}
