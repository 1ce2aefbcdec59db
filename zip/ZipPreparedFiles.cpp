/*
 * Prepares small files ahead of one writer that takes them in list order. Workers claim path
 * indices in turn. Each reads its file into slot index % slot count, computes the CRC, deflates it
 * in one stream, and may encrypt it or derive AES keys. The writer's Take releases the slots of
 * earlier indices and waits for the slot of the one it asks for. m_claimed and m_released, guarded
 * by m_mutex, keep workers at most one slot count ahead of the writer. m_workers wakes the workers
 * and m_writer wakes the writer.
 */
#include "zip/ZipPreparedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/rand.h>

#include "platform/UniqueFd.h"
#include "platform/WorkerGroup.h"
#include "zip/ZipAesCryptograph.h"
#include "zip/ZipAesKeyCache.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipTraditionalCipher.h"

namespace {

// Each encryption header uses 10 of these bytes, so one fill serves 400 headers.
constexpr std::size_t kRandomPool = 4000;

}  // namespace

// Its buffers only grow and are reused by every file that lands in the slot. Its deflater is kept
// while the level stays the same.
struct CZipPreparedFiles::Slot {
    std::size_t index = 0;
    bool ready = false;
    bool usable = false;
    CZipPreparedFile file;
    std::unique_ptr<char[]> plain;
    std::unique_ptr<char[]> deflated;
    std::unique_ptr<char[]> encrypted;
    std::uint32_t plainCapacity = 0;
    std::uint32_t deflatedCapacity = 0;
    std::uint32_t encryptedCapacity = 0;
    std::unique_ptr<IZipDeflater> deflater;
};

bool CZipPreparedFile::Describes(const struct stat& st) const
{
    // The time in nanoseconds, built the same way Prepare records mtimeNs, so an equal value means
    // an unchanged time.
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode &&
           static_cast<std::uint64_t>(st.st_size) == size && ns == mtimeNs;
}

CZipPreparedFiles::CZipPreparedFiles(const std::vector<const char*>& paths, int level, std::string_view password,
                                     unsigned threads, CZipAesKeyCache* aesKeys)
    : m_paths(paths), m_level(level), m_password(password), m_aesKeys(aesKeys)
{
    m_passwordKeys = ZipTraditionalCipher::PasswordKeys(ZipCodec::CrcTable(), password);
    if (threads == 0)
        threads = platform::CoreCount();
    // Enough slots that the writer seldom waits and the workers are woken
    // in batches, few enough to stay small.
    const std::size_t slots = 8 * static_cast<std::size_t>(m_group.Reserve(threads));
    for (std::size_t i = 0; i < slots; ++i)
        m_slots.push_back(std::make_unique<Slot>());
    // The writer reads what no worker takes.
    m_group.Start([this](unsigned) { Work(); });
}

CZipPreparedFiles::~CZipPreparedFiles()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_workers.notify_all();
    m_group.Join();
}

void CZipPreparedFiles::Work()
{
    unsigned char random[kRandomPool];  // fetched hundreds of headers at a time, each byte used once
    std::size_t randomLeft = 0;
    for (;;) {
        Slot* slot = nullptr;
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workers.wait(lock, [&] {
                // A worker may claim an index only while it is below m_released plus the slot
                // count, so it never overwrites a file the writer may still hold. With 32 slots
                // and 10 released, it can claim up to index 41.
                return m_stop || m_claimed >= m_paths.size() || m_claimed < m_released + m_slots.size();
            });
            if (m_stop || m_claimed >= m_paths.size())
                return;
            index = m_claimed++;
            // ready is cleared and index set under the lock, so a Take waiting on this slot never
            // mistakes the earlier file for this one.
            slot = m_slots[index % m_slots.size()].get();
            slot->index = index;
            slot->ready = false;
        }
        // Run outside the lock so workers prepare side by side. The random pool lives on this
        // worker's own stack and is never shared.
        Prepare(*slot, m_paths[index], random, randomLeft);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot->ready = true;
        }
        m_writer.notify_one();
    }
}

void CZipPreparedFiles::Prepare(Slot& slot, const char* path, unsigned char* random, std::size_t& randomLeft)
{
    // Cleared first, so that every early return below leaves the file to the writer. A null path
    // still gets its slot marked ready by Work.
    slot.usable = false;
    if (!path)
        return;
    try {
        // Not blocking: a pipe put in the file's place must not stall a worker.
        platform::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        // O_NOFOLLOW makes the open fail on a symbolic link. Anything that is not a regular file
        // of at most kMaxSize bytes is also left to the writer.
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) > kMaxSize)
            return;
        const auto size = static_cast<std::uint32_t>(st.st_size);
        // One byte more than the file holds shows that it grew.
        if (slot.plainCapacity < size + 1) {
            slot.plainCapacity = std::max<std::uint32_t>(size + 1, 4096);
            slot.plain.reset(new char[slot.plainCapacity]);
        }
        std::uint32_t done = 0;
        for (;;) {
            // Each read asks for up to size + 1 bytes. If a 100-byte file grew, done reaches 101
            // and the loop stops. If it shrank to 80, end of file stops it at 80. Either way done
            // != size rejects the file.
            const ssize_t n = ::read(fd.Get(), slot.plain.get() + done, size + 1 - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            if (n == 0 || (done += static_cast<std::uint32_t>(n)) > size)
                break;
        }
        if (done != size)
            return;
        CZipPreparedFile& file = slot.file;
        file.device = st.st_dev;
        file.inode = st.st_ino;
        file.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        file.size = size;
        file.crc = ZipCodec::Crc32(0, slot.plain.get(), size);
        file.plain = slot.plain.get();
        file.level = m_level;
        file.deflated = nullptr;
        file.deflatedSize = 0;
        if (m_level != 0) {
            // One whole stream, as the writer's own deflate of a file this
            // small would make it.
            const auto bound = static_cast<std::uint32_t>(ZipCodec::DeflateBound(size));
            if (slot.deflatedCapacity < bound) {
                slot.deflatedCapacity = std::max<std::uint32_t>(bound, 4096);
                slot.deflated.reset(new char[slot.deflatedCapacity]);
            }
            // Level -1 stands for the default, which is deflated here at level 6.
            const int codecLevel = m_level == -1 ? 6 : m_level;
            if (!slot.deflater || slot.deflater->Level() != codecLevel)
                slot.deflater = ZipCodec::MakeDeflater(codecLevel);
            slot.deflater->Reset();
            std::uint32_t in = 0;
            for (;;) {
                const ZipCodecStep step = slot.deflater->Deflate(slot.plain.get() + in, size - in,
                                                                 slot.deflated.get() + file.deflatedSize,
                                                                 slot.deflatedCapacity - file.deflatedSize, ZipFlush::Finish);
                in += step.consumed;
                file.deflatedSize += step.produced;
                if (step.done)
                    break;
                // No progress without the end of the stream: the file is given up and left to the
                // writer.
                if (step.consumed == 0 && step.produced == 0)
                    return;
            }
            file.deflated = slot.deflated.get();
        }
        file.encrypted = nullptr;
        // Only deflated data is encrypted, so at level 0 no encrypted copy is made here.
        if (file.deflated && !m_password.Empty())
            Encrypt(slot, st.st_mtime, random, randomLeft);
        // The key derivation is most of an AES entry's cost: done here, on
        // every core, the writer and every later reader find the keys.
        file.aesSalted = false;
        // The derived keys go into the cache and the local copy is wiped, so only the salt travels
        // with the file. If RAND_bytes fails, aesSalted stays false.
        if (m_aesKeys && size > 0) {
            constexpr int strength = CZipAesCryptograph::aes256;
            static_assert(sizeof file.aesSalt == 4 + 4 * strength);
            unsigned char keys[CZipAesKeyCache::kMostKeyBytes];
            if (RAND_bytes(file.aesSalt, sizeof file.aesSalt) == 1) {
                m_aesKeys->Get(strength, file.aesSalt, keys, sizeof keys);
                CZipSecret::Wipe(keys, sizeof keys);
                file.aesSalted = true;
            }
        }
        slot.usable = true;
    } catch (...) {
        slot.usable = false;  // the writer's own read says what went wrong
    }
}

const CZipPreparedFile* CZipPreparedFiles::Take(std::size_t index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Raising m_released frees the slots of every index below `index`, including the file returned
    // by the previous call.
    if (index > m_released) {
        m_released = index;
        // Sleeping workers are woken once half the slots are free: one
        // wake-up for a batch of small files, not one for each.
        if (m_released + m_slots.size() >= m_claimed + m_slots.size() / 2)
            m_workers.notify_all();
    }
    // No worker has started this index yet: the writer keeps it, and m_claimed moves past it so
    // workers skip every index up to it.
    if (index >= m_claimed) {
        m_claimed = index + 1;  // the writer's own; workers go on after it
        return nullptr;
    }
    Slot& slot = *m_slots[index % m_slots.size()];
    // The index check tells this file apart from another index that shares the slot.
    m_writer.wait(lock, [&] { return slot.ready && slot.index == index; });
    return slot.usable ? &slot.file : nullptr;
}

void CZipPreparedFiles::Encrypt(Slot& slot, std::time_t mtime, unsigned char* random, std::size_t& randomLeft)
{
    constexpr std::uint32_t kHeader = ZipTraditionalCipher::kHeaderSize;
    CZipPreparedFile& file = slot.file;
    if (slot.encryptedCapacity < kHeader + file.deflatedSize) {
        slot.encryptedCapacity = std::max<std::uint32_t>(kHeader + file.deflatedSize, 4096);
        slot.encrypted.reset(new char[slot.encryptedCapacity]);
    }
    auto* out = reinterpret_cast<unsigned char*>(slot.encrypted.get());
    // The header as the writer makes it: ten fresh random bytes, then the
    // check bytes from the file's DOS time (the entry has a descriptor).
    constexpr std::size_t kRandom = kHeader - 2;
    // The pool is refilled once fewer than 10 unused bytes remain.
    if (randomLeft < kRandom) {
        ZipTraditionalCipher::FillRandom(random, kRandomPool);
        randomLeft = kRandomPool;
    }
    // The unused bytes lie at the pool's end. Each one is wiped once copied, so no byte serves two
    // headers.
    unsigned char* fresh = random + kRandomPool - randomLeft;
    std::memcpy(out, fresh, kRandom);
    CZipSecret::Wipe(fresh, kRandom);
    randomLeft -= kRandom;
    CZipFileHeader header;
    header.SetTime(mtime);
    // The last two header bytes are the low and high bytes of the DOS time.
    file.checkTime = header.m_uModTime;
    out[10] = static_cast<unsigned char>(file.checkTime & 0xFF);
    out[11] = static_cast<unsigned char>(file.checkTime >> 8);
    const std::uint32_t* table = ZipCodec::CrcTable();
    // A copy of the password state advances through the header and then the data. dataKeys and
    // endKeys are snapshots taken along the way, and the stored password state is left untouched.
    CZipKeys keys = m_passwordKeys;
    ZipTraditionalCipher::Crypt<false>(keys.data(), table, out, kHeader);
    file.dataKeys = keys;
    std::memcpy(out + kHeader, file.deflated, file.deflatedSize);
    ZipTraditionalCipher::Crypt<false>(keys.data(), table, out + kHeader, file.deflatedSize);
    file.endKeys = keys;
    file.passwordKeys = m_passwordKeys;
    file.encrypted = slot.encrypted.get();
}
