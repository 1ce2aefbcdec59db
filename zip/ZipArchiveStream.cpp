// Entry data: deflate/inflate, CRC-32 and the traditional PKWARE encryption.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ParallelFor.h"
#include "zip/ZipArchive.h"
#include "zip/ZipCheckedMath.h"
#include "zip/ZipExtras.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTraditionalCipher.h"

// Built from the buffer pointer and its stored size, so the view covers exactly GetSize() bytes;
// it owns nothing and points into m_pszPassword's buffer.
std::string_view CZipArchive::Password() const
{
    return {m_pszPassword.GetBuffer(), m_pszPassword.GetSize()};
}

// While writing, m_uComprLeft counts the bytes waiting in the entry buffer; they are encrypted in
// place just before WriteBufferedData stores them. Unencrypted entries are left as they are, and
// outside key recording the whole buffer goes through m_pCrypto in one call.
void CZipArchive::EncryptBuffer()
{
    const CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    if (!h || !h->IsEncrypted())
        return;
    char* const p = m_info.m_pBuffer.GetBuffer();
    const std::uint32_t n = m_info.m_uComprLeft;
    if (!m_bRecordingEntry) {
        m_pCrypto->Encrypt(p, n);
        return;
    }
    // Where this buffer starts in the entry's data: all that was handed
    // over, less what waits here. The cipher's state is kept at every
    // chunk boundary.
    std::uint64_t at = m_info.m_uTotalOut - n;
    for (std::uint32_t done = 0; done < n;) {
        // The next multiple of kChunk strictly above at, so a buffer starting on a boundary steps
        // up to a whole chunk and never by zero.
        const std::uint64_t boundary = (at / CZipReadAhead::kChunk + 1) * CZipReadAhead::kChunk;
        const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(n - done, boundary - at));
        m_traditional.Encrypt(p + done, step);
        done += step;
        at += step;
        // Saved after exactly k chunks, these are the keys chunk k starts from, so element k-1 of
        // the list belongs to chunk k, the layout StartReadAhead reads.
        if (at == boundary) {
            if (m_bRecordKeys)
                m_entryKeys.push_back(m_traditional.Keys());
            if (m_bEarlyEntry)
                m_pEarly->Boundary(m_traditional.Keys());
        }
    }
}

// RefillInput and the plain read-ahead worker hand buffers here in storage order, using the
// cryptograph OpenEntryForRead chose.
void CZipArchive::DecryptBuffer(char* data, std::uint32_t n)
{
    const CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    if (!h || !h->IsEncrypted())
        return;
    m_pCrypto->Decrypt(data, n);
}

// Reads and checks the open entry's encryption header from the current storage position; false
// means the check failed, which OpenEntryForRead reports as badPassword and DecryptAhead treats as
// a skipped entry.
bool CZipArchive::BeginTraditionalRead()
{
    m_traditional.ForEntry(*m_centralDir.m_pOpenedFile);
    return m_traditional.BeginRead(Password(), m_storage);
}

// Also passed at once to an existing AES cryptograph; StartCrypto passes it on each start, so
// setting it before or after the first AES entry has the same effect.
void CZipArchive::UseAesKeyCache(CZipAesKeyCache* cache)
{
    m_pAesKeys = cache;
    if (m_pAes)
        m_pAes->UseKeyCache(cache);
}

// One AES cryptograph is reused for every entry with only its strength changed, and m_pCrypto
// points at it so EndRead or EndWrite reach the same object.
CZipCryptograph& CZipArchive::StartCrypto(const CZipFileHeader& header)
{
    if (!m_pAes)
        m_pAes = std::make_unique<CZipAesCryptograph>(header.m_uAesStrength);
    else
        m_pAes->SetStrength(header.m_uAesStrength);
    m_pAes->UseKeyCache(m_pAesKeys);
    m_pCrypto = m_pAes.get();
    return *m_pCrypto;
}

// Returns false without opening anything when the archive is closed, the index is invalid, the
// span state is 1 or an entry is already open. Every successful path sets m_iFileOpened to -1,
// read mode.
bool CZipArchive::OpenEntryForRead(int index)
{
    if (IsClosed() || !m_centralDir.IsValidIndex(index) || m_storage.SpanState() == 1 || m_iFileOpened)
        return false;
    m_info.Init();
    try {
        m_centralDir.OpenEntry(index);
        CZipFileHeader* h = m_centralDir.m_pOpenedFile;
        // Cleared so an unencrypted entry keeps no cryptograph from an earlier entry;
        // CloseEntryAfterRead calls EndRead only when this is set.
        m_pCrypto = nullptr;
        // An AES field on an entry not marked encrypted has no CRC and no
        // authentication code to check its data against: damage.
        if (h->IsAes() && !h->IsEncrypted())
            ThrowError(CZipException::badZipFile);
        if (h->IsEncrypted()) {
            if (m_pszPassword.GetSize() == 0)
                ThrowError(CZipException::badPassword);
            // The encryption header and any other overhead lie inside the compressed size, so a
            // smaller size cannot hold them.
            if (h->m_uComprSize < h->GetEncryptionOverhead())
                ThrowError(CZipException::badZipFile);
            if (h->IsAes()) {
                if (!StartCrypto(*h).BeginRead(Password(), m_storage))
                    ThrowError(CZipException::badPassword);
            } else {
                m_pCrypto = &m_traditional;
                if (!BeginTraditionalRead())
                    ThrowError(CZipException::badPassword);
            }
        }
        // Only stored (0) and deflated (8) data can be read; any other method is reported as a
        // damaged archive.
        if (h->m_uMethod != 0 && h->m_uMethod != 8)
            ThrowError(CZipException::badZipFile);
        // Stored data has no stream end of its own, so its size must equal the uncompressed size
        // or ReadEntry would run short or leave bytes.
        if (h->m_uMethod == 0 && h->GetEffComprSize() != h->m_uUncomprSize)
            ThrowError(CZipException::badZipFile);
        if (h->m_uMethod == 8) {
            // One inflater per archive, reset for each entry.
            if (!m_info.m_inflater)
                m_info.m_inflater = ZipCodec::MakeInflater();
            m_info.m_inflater->Reset();
        }
        m_info.m_pNextIn = nullptr;
        m_info.m_uAvailIn = 0;
        m_info.m_uComprLeft = h->GetEffComprSize();
        m_info.m_uUncomprLeft = h->m_uUncomprSize;
        m_info.m_uCrc32 = 0;
        if (h->IsEncrypted() && !h->IsAes() && m_batch.Count() > 0) {
            const std::uint64_t start = m_storage.GetPosition();
            // A slot from DecryptAhead is used only when index, data start, cipher state and size
            // all match this open, so one made under another password is not taken.
            if (const auto* slot = m_batch.Take(index, start, m_traditional.Keys(), m_info.m_uComprLeft)) {
                // Decrypted with its neighbours from these very bytes: the
                // stream reads them from there, the file goes on after them.
                m_storage.m_internalFile.Seek(
                    static_cast<std::int64_t>(ZipCheckedMath::Sum({start, slot->size}, GetArchivePath())),
                    CZipAbstractFile::begin);
                m_info.m_pNextIn = slot->data.data();
                m_info.m_uAvailIn = slot->size;
                m_info.m_uComprLeft = 0;
                m_iFileOpened = -1;
                return true;
            }
        }
        // Only while testing non-AES entries on unspanned disk storage. When the early check says
        // these very bytes passed, both remaining counts become 0 and the CRC is preset, so
        // ReadEntry delivers nothing and the close finds everything matching.
        if (m_pPassedEarly && m_bTesting && !h->IsAes() && m_storage.SpanState() == 0 && !m_storage.IsInMemory()) {
            const std::uint64_t start = m_storage.GetPosition();
            if (m_pPassedEarly->Passed(index, start, h->IsEncrypted() ? &m_traditional.Keys() : nullptr, h->m_uMethod == 8,
                                       m_info.m_uComprLeft, h->m_uUncomprSize, h->m_uCrc32)) {
                // These very bytes were read back while the archive was
                // written: only the headers around them are read now.
                m_storage.m_internalFile.Seek(
                    static_cast<std::int64_t>(ZipCheckedMath::Sum({start, m_info.m_uComprLeft}, GetArchivePath())),
                    CZipAbstractFile::begin);
                m_info.m_uComprLeft = 0;
                m_info.m_uUncomprLeft = 0;
                m_info.m_uCrc32 = h->m_uCrc32;
                m_iFileOpened = -1;
                return true;
            }
        }
        // Only entries above the batch's size limit come here, leaving smaller ones to
        // DecryptAhead; if Join returns nothing, the storage stays at the data start and the entry
        // is read the other ways.
        if (m_pInterleaver && h->IsEncrypted() && !h->IsAes() && m_info.m_uComprLeft > CZipDecryptedBatch::kMostSize &&
            m_storage.SpanState() == 0 && !m_storage.IsInMemory()) {
            // Decrypted side by side with other large entries; the file goes
            // on after the data, where the descriptor is read at the close.
            const std::uint64_t start = m_storage.GetPosition();
            const std::uint64_t end = ZipCheckedMath::Sum({start, m_info.m_uComprLeft}, GetArchivePath());
            m_interleaved = m_pInterleaver->Join(m_storage.m_internalFile, start, m_info.m_uComprLeft,
                                                 m_traditional.Keys());
            if (m_interleaved)
                m_storage.m_internalFile.Seek(static_cast<std::int64_t>(end), CZipAbstractFile::begin);
        }
        if (!m_interleaved && m_info.m_uComprLeft >= CZipReadAhead::kWorthIt && m_storage.SpanState() == 0 &&
            !m_storage.IsInMemory())
            StartReadAhead(index);
        m_iFileOpened = -1;
        return true;
    } catch (...) {
        // Released on failure too, so a later entry never receives chunks joined for this one.
        m_interleaved.reset();
        m_centralDir.Drop(false);
        throw;
    }
}

// Emptying the batch first means a call that qualifies nothing leaves no stale slots. At most
// kMostEntries are taken in the given order; invalid indices, AES, unencrypted or oversized
// entries are skipped.
void CZipArchive::DecryptAhead(const int* indices, unsigned count)
{
    m_batch.Clear();
    if (IsClosed() || m_iFileOpened || m_pszPassword.GetSize() == 0 || m_storage.SpanState() != 0 ||
        m_storage.IsInMemory())
        return;
    for (unsigned i = 0; i < count && m_batch.Count() < CZipDecryptedBatch::kMostEntries; ++i) {
        if (!m_centralDir.IsValidIndex(indices[i]))
            continue;
        const CZipFileHeader h = m_centralDir.Header(indices[i]);
        if (!h.IsEncrypted() || h.IsAes() || h.m_uComprSize < h.GetEncryptionOverhead() ||
            h.GetEffComprSize() > CZipDecryptedBatch::kMostSize)
            continue;
        try {
            // The same steps as opening it: its local header, then the
            // encryption header from the password's state.
            m_centralDir.OpenEntry(indices[i]);
            // Reading the encryption header checks the password and leaves the storage at the
            // first data byte; that position and the keys there are what Take compares later.
            const bool right = BeginTraditionalRead();
            const std::uint64_t start = m_storage.GetPosition();
            m_centralDir.CloseEntry(true);
            if (!right)
                continue;
            const auto size = static_cast<std::uint32_t>(h.GetEffComprSize());
            auto& slot = m_batch.Add(indices[i], start, m_traditional.Keys(), size);
            if (m_storage.m_internalFile.ReadAt(reinterpret_cast<char*>(slot.data.data()), size, start) != size)
                m_batch.DropLast();
        } catch (...) {
            // A failure leaves only this entry out of the batch; the loop goes on.
            m_centralDir.Drop(false);
        }
    }
    m_batch.Decrypt(m_traditional.Table());
}

// Without recorded keys, one callback reads chunks in order and decrypts them as a plain read
// would; with them, chunks are decrypted in parallel. A list of chunkCount-1 or chunkCount states
// fits: 2.5 chunks of data give three chunks with boundaries at one and two, two states; exactly
// two chunks cross both boundaries, again two.
void CZipArchive::StartReadAhead(int index)
{
    // Until the entry is closed only the workers read the storage.
    const std::uint64_t size = m_info.m_uComprLeft;
    const std::uint64_t chunkCount = ZipCheckedMath::Pieces(size, CZipReadAhead::kChunk);
    const std::vector<CZipKeys>* keys = nullptr;
    if (m_pUsedKeys && m_pCrypto == &m_traditional) {
        const auto found = m_pUsedKeys->find(index);
        if (found != m_pUsedKeys->end() &&
            (found->second.size() == chunkCount - 1 || found->second.size() == chunkCount))
            keys = &found->second;
    }
    if (!keys) {
        m_readAhead.Start(size, [this](CZipReadAhead::Chunk* chunks, unsigned) {
            m_storage.Read(chunks->data, chunks->size, false);
            DecryptBuffer(chunks->data, chunks->size);
        });
        return;
    }
    // Each chunk is read at its place and decrypted from the state it starts
    // in, a few side by side; it must end in the state the next one starts
    // from. The descriptor after the data is read when the entry closes.
    const std::uint64_t start = m_storage.GetPosition();
    const CZipKeys first = m_traditional.Keys();
    const std::string path = GetArchivePath();
    // The storage moves past the data at once, since workers read with ReadAt at start plus index
    // times kChunk and never use its position.
    m_storage.m_internalFile.Seek(static_cast<std::int64_t>(ZipCheckedMath::Sum({start, size}, path)),
                                  CZipAbstractFile::begin);
    m_readAhead.Start(
        size,
        [this, start, first, keys, path](CZipReadAhead::Chunk* chunks, unsigned count) {
            CZipKeys states[CZipReadAhead::kMaxBatch] = {};
            unsigned char* data[CZipReadAhead::kMaxBatch] = {};
            std::uint32_t sizes[CZipReadAhead::kMaxBatch] = {};
            for (unsigned i = 0; i < count; ++i) {
                const CZipReadAhead::Chunk& chunk = chunks[i];
                const std::uint64_t at =
                    ZipCheckedMath::Sum({start, ZipCheckedMath::Product(chunk.index, CZipReadAhead::kChunk, path)}, path);
                if (m_storage.m_internalFile.ReadAt(chunk.data, chunk.size, at) != chunk.size)
                    ThrowError(CZipException::badZipFile);
                // Chunk 0 starts from the state right after the encryption header, chunk k from
                // element k-1.
                states[i] = chunk.index == 0 ? first : (*keys)[chunk.index - 1];
                data[i] = reinterpret_cast<unsigned char*>(chunk.data);
                sizes[i] = chunk.size;
            }
            ZipTraditionalCipher::DecryptStreams(states, m_traditional.Table(), data, sizes, count);
            // DecryptStreams left each chunk's end state in states[i], which must equal the
            // recorded start of the next chunk; a mismatch means the bytes differ from those
            // written and counts as damage. A last chunk with no element is not compared.
            for (unsigned i = 0; i < count; ++i)
                if (chunks[i].index < keys->size() && states[i] != (*keys)[chunks[i].index])
                    ThrowError(CZipException::badZipFile);
        },
        platform::CoreCount(), CZipReadAhead::kMaxBatch);
}

// Refills only when fetched input is used up and data remains. Read-ahead chunks are used where
// they lie; otherwise up to one buffer is read and decrypted in place. m_uComprLeft drops by
// exactly the bytes made available.
void CZipArchive::RefillInput()
{
    if (m_info.m_uAvailIn != 0 || m_info.m_uComprLeft == 0)
        return;
    if (m_interleaved || m_readAhead.Active()) {
        const auto [chunk, size] = m_interleaved ? m_interleaved->Next() : m_readAhead.Next();
        m_info.m_uComprLeft -= size;
        m_info.m_pNextIn = reinterpret_cast<const unsigned char*>(chunk);
        m_info.m_uAvailIn = size;
        return;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_info.m_iBufferSize, m_info.m_uComprLeft));
    char* data = m_info.m_pBuffer.GetBuffer();
    m_storage.Read(data, n, false);
    DecryptBuffer(data, n);
    m_info.m_uComprLeft -= n;
    m_info.m_pNextIn = reinterpret_cast<const unsigned char*>(data);
    m_info.m_uAvailIn = n;
}

// Returns 0 unless an entry is open for reading with a buffer and nonzero count; never delivers
// more than the stated bytes still owed, feeding each into the CRC.
std::uint32_t CZipArchive::ReadEntry(void* buffer, std::uint32_t count)
{
    if (m_iFileOpened != -1 || buffer == nullptr || count == 0)
        return 0;
    const CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    CZipInternalInfo& s = m_info;
    const auto window = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, s.m_uUncomprLeft));
    // Set when nothing is owed but compressed data remains, as for a deflated empty file, so the
    // inflater still runs through the stream with no output room.
    const bool forced = window == 0 && s.m_uComprLeft > 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t outLeft = window;
    std::uint32_t delivered = 0;
    // Every pass must refill, consume or produce; one that does none throws, so a stream cut short
    // cannot loop forever.
    while (outLeft > 0 || (forced && (s.m_uComprLeft > 0 || s.m_uAvailIn > 0))) {
        bool progress = false;
        if (s.m_uAvailIn == 0 && s.m_uComprLeft > 0) {
            RefillInput();
            progress = true;
        }
        if (h->m_uMethod == 8) {
            const ZipCodecStep step = s.m_inflater->Inflate(s.m_pNextIn, s.m_uAvailIn, out, outLeft);
            s.m_pNextIn += step.consumed;
            s.m_uAvailIn -= step.consumed;
            if (step.produced) {
                s.m_uCrc32 = ZipCodec::Crc32(s.m_uCrc32, out, step.produced);
                s.m_uUncomprLeft -= step.produced;
                delivered += step.produced;
                out += step.produced;
                outLeft -= step.produced;
            }
            if (step.done)
                return delivered;
            if (step.produced || step.consumed)
                progress = true;
        } else {
            const std::uint32_t n = std::min(s.m_uAvailIn, outLeft);
            if (n) {
                std::memcpy(out, s.m_pNextIn, n);
                s.m_uCrc32 = ZipCodec::Crc32(s.m_uCrc32, out, n);
                out += n;
                outLeft -= n;
                s.m_pNextIn += n;
                s.m_uAvailIn -= n;
                s.m_uUncomprLeft -= n;
                delivered += n;
                progress = true;
            }
        }
        if (!progress) {
            // The compressed data ended before the stated size was delivered
            // (or cannot move on): the entry is damaged.
            ThrowError(CZipException::badZipFile);
        }
    }
    // A caller reading exactly 100 of 100 stated bytes may leave the final block code unread; this
    // loop consumes it, so the close sees every count at 0 rather than returning -1. Any output
    // here means more data than stated.
    if (h->m_uMethod == 8 && s.m_uUncomprLeft == 0 && (s.m_uAvailIn > 0 || s.m_uComprLeft > 0)) {
        // All data delivered: let the stream consume its end-of-block code
        // now, so that a caller reading exactly the stated size closes cleanly.
        unsigned char none = 0;
        for (;;) {
            RefillInput();
            const ZipCodecStep step = s.m_inflater->Inflate(s.m_pNextIn, s.m_uAvailIn, &none, 0);
            s.m_pNextIn += step.consumed;
            s.m_uAvailIn -= step.consumed;
            if (step.produced)
                ThrowError(CZipException::badZipFile);
            if (step.done || step.consumed == 0)
                break;
        }
    }
    return delivered;
}

// Returns 0 with nothing open, 1 after a clean close or any afterError close, -1 when data is
// unread or owed, -2 when the target's time or mode cannot be set; bad auth codes and CRCs throw.
// Workers stop first so none reads during the close.
int CZipArchive::CloseEntryAfterRead(const std::string* targetPath, bool afterError)
{
    if (m_iFileOpened != -1)
        return 0;
    CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    m_readAhead.Stop();
    m_interleaved.reset();
    // m_iFileOpened is cleared before CloseEntry, so even when closing throws, no entry stays
    // marked open.
    auto cleanup = [&](bool errorClose) {
        m_iFileOpened = 0;
        try {
            m_centralDir.CloseEntry(errorClose);
        } catch (...) {
            m_centralDir.Drop(false);
            throw;
        }
    };
    if (afterError) {
        cleanup(true);
        return 1;
    }
    int result = 1;
    if (m_info.m_uUncomprLeft != 0 || m_info.m_uComprLeft != 0 || m_info.m_uAvailIn != 0) {
        result = -1;
    } else if (m_pCrypto && !m_pCrypto->EndRead(m_storage)) {
        // The data is not what was written under this password.
        cleanup(true);
        ThrowError(CZipException::badAuthCode);
    } else if (!m_bIgnoreCRC && m_info.m_uCrc32 != h->m_uCrc32 && !(h->IsAes() && h->m_uAesVersion == 2)) {
        // AE-2 stores no CRC: the authentication code above stands for it.
        cleanup(true);
        ThrowError(CZipException::badCrc);
    }
    // A partly read entry leaves the file position inside its data: its
    // descriptor cannot be checked.
    cleanup(result != 1);
    // Applied only after a clean close with a path: the header time, then for non-links with
    // nonzero high attribute bits their permission part.
    if (result == 1 && targetPath && !targetPath->empty()) {
        if (!ZipPlatform::SetPathModTime(*targetPath, h ? h->GetTime() : -1))
            return -2;
        const std::uint32_t attr = h->GetNativeAttributes();
        if (!h->IsSymlink() && (attr >> 16) != 0 && ::chmod(targetPath->c_str(), (attr >> 16) & 0777) != 0)
            return -2;
    }
    return result;
}

// A replacement is packed into level: 256 in the low 16 bits marks it and the bits above hold the
// index, so (3 << 16) | 256 asks to replace entry 3. Returns false when closed, busy, span state
// -1, read-only, lstat fails, or replacing without installed extras.
bool CZipArchive::OpenEntryForWrite(CZipFileHeader& header, int level, const std::string* sourcePath, std::uint64_t sizeHint)
{
    if (IsClosed() || m_iFileOpened || m_storage.SpanState() == -1 || m_storage.IsReadOnly())
        return false;
    int replaceIndex = -1;
    if ((level & 0xFFFF) == 256) {
        replaceIndex = level >> 16;
        level = static_cast<signed char>(level & 0xFF);
    }
    if (replaceIndex < 0)
        CheckVolumeLimits(sizeHint);
    struct stat st {};
    // lstat describes the path itself, so a link's own mode is recorded.
    if (sourcePath && ::lstat(sourcePath->c_str(), &st) != 0)
        return false;
    // Levels outside -1..9 fall back to -1, which BeginEntryData turns into 6.
    if (level < -1 || level > 9)
        level = -1;
    const bool encrypted = m_pszPassword.GetSize() > 0;
    const std::string name = PrepareHeaderForWrite(header, level, sourcePath ? &st : nullptr, encrypted, sizeHint);

    std::uint64_t oldStart = 0, oldEnd = 0;
    const bool replacing = m_centralDir.IsValidIndex(replaceIndex);
    const CZipExtras* extras = CZipExtras::Installed();
    if (replacing && !extras)
        return false;  // replacing is one of the extras
    if (replacing) {
        oldStart = m_centralDir.InFile(m_centralDir.Header(replaceIndex).m_uOffset);
        oldEnd = m_centralDir.InFile(m_centralDir.EntrySpaceEnd(replaceIndex));
    }
    m_info.Init();
    CZipFileHeader* h = m_centralDir.AddEntry(header, replaceIndex);
    try {
        if (replacing) {
            const std::uint64_t needed = h->GetLocalSize() + sizeHint + h->GetEncryptionOverhead() +
                                         (h->IsDataDescr() ? h->DescriptorSize() : 0);
            extras->MakeSpaceForReplace(*this, oldStart, oldEnd - oldStart, needed, name);
        }
        h->StoreLocalRecord(m_storage);
        // Only an appended entry records its start, the point DropOpenWrite cuts the file back to.
        if (!replacing)
            m_uOpenedStart = h->m_uOffset;
        const bool appended = !replacing && m_storage.SpanState() == 0;
        // Chunk keys are recorded only for appended, traditionally encrypted entries, where
        // EncryptBuffer can tell each byte's offset from m_uTotalOut.
        m_bEarlyEntry = m_pEarly && appended && !(encrypted && h->IsAes());
        m_bRecordingEntry = (m_bRecordKeys || m_bEarlyEntry) && encrypted && !h->IsAes() && appended;
        // The new entry is last; checkpoints an earlier entry left under that index are dropped.
        if (m_bRecordKeys)
            m_keyCheckpoints.erase(m_centralDir.GetCount() - 1);
        BeginEntryEncryption(*h, level, encrypted, replacing);
        if (m_bEarlyEntry)
            m_pEarly->Begin(m_centralDir.GetCount() - 1, m_storage.GetPosition(),
                            encrypted ? &m_traditional.Keys() : nullptr, h->m_uMethod == 8);
        BeginEntryData(*h, level);
    } catch (...) {
        DropOpenWrite();
        throw;
    }
    m_iFileOpened = 1;
    return true;
}

// A folder name gets a trailing '/', and an empty file name becomes file plus the entry count, as
// file5 with five entries. Returns the final name; a name PrepareForAdd refuses throws
// tooLongFileName.
std::string CZipArchive::PrepareHeaderForWrite(CZipFileHeader& header, int level, const struct stat* source,
                                               bool encrypted, std::uint64_t sizeHint)
{
    header.SetSystemCompatibility(m_iArchiveSystCompatib);
    if (source) {
        header.SetUnixMetadata(*source);
        header.SetNativeAttributes(CZipFileHeader::AttributesFromMode(source->st_mode));
    }
    std::string name = header.GetFileName();
    if (header.IsFolder()) {
        if (name.empty() || name.back() != '/')
            name += '/';
    } else if (name.empty()) {
        name = "file" + std::to_string(m_centralDir.GetCount());
    }
    if (name != header.GetFileName())
        header.SetFileName(name);
    header.m_uAesVersion = 0;
    if (encrypted && m_iEncryptionMethod == encWinZipAes256)
        header.SetAes(CZipAesCryptograph::aes256);
    if (!header.PrepareForAdd(level, m_storage.SpanState() == 1, encrypted))
        ThrowError(CZipException::tooLongFileName);
    if (header.IsFolder())
        header.m_uMethod = 0;
    // Room for 8-byte sizes is decided now: the local header cannot grow
    // once the data follows it.
    header.m_bZip64 = m_storage.SpanState() == 0 && (m_centralDir.m_bForceZip64 || sizeHint >= ZipRecords::kZip64Threshold);
    return name;
}

// A worker-made AES salt is used only for AES-256 when the cache serves this password and the salt
// can still be claimed; otherwise BeginWrite makes a fresh one.
void CZipArchive::BeginEntryEncryption(const CZipFileHeader& h, int level, bool encrypted, bool replacing)
{
    m_pCrypto = nullptr;
    m_entryKeys.clear();
    m_bPreEncrypted = false;
    if (!encrypted)
        return;
    const CZipPreparedFile* offered = m_pOffered;
    if (h.IsAes()) {
        StartCrypto(h);
        // A salt made (and its keys derived) by a worker, used for this
        // entry only: the cache hands each salt out once.
        if (offered && offered->aesSalted && h.m_uAesStrength == CZipAesCryptograph::aes256 && m_pAesKeys &&
            m_pAesKeys->Serves(Password()) && m_pAesKeys->ClaimForWriting(h.m_uAesStrength, offered->aesSalt))
            m_pAes->BeginWrite(Password(), m_storage, offered->aesSalt);
        else
            m_pAes->BeginWrite(Password(), m_storage);
        return;
    }
    m_pCrypto = &m_traditional;
    // A worker's output is taken only if all hold: no replacement, deflate, same level, same check
    // time, data under one chunk so no boundary keys are missed, and the same password keys.
    if (offered && offered->encrypted && !replacing && h.m_uMethod == 8 && offered->level == level &&
        offered->checkTime == h.m_uModTime && offered->deflatedSize < CZipReadAhead::kChunk &&
        offered->passwordKeys == m_traditional.PasswordKeys(Password())) {
        // Encrypted by a worker under this very password, with a header
        // made as the cryptograph makes it.
        m_storage.Write(offered->encrypted, ZipTraditionalCipher::kHeaderSize, true);
        // The cipher jumps to the worker's post-header state, and m_bPreEncrypted tells
        // WritePrecompressed to store the data as is.
        m_traditional.SetKeys(offered->dataKeys);
        m_bPreEncrypted = true;
        return;
    }
    m_traditional.ForEntry(h);
    m_traditional.BeginWrite(Password(), m_storage);
}

// The deflater is remade only when missing or at another level; its output always enters
// WriteCompressed, where buffering and encryption happen.
void CZipArchive::BeginEntryData(const CZipFileHeader& h, int level)
{
    m_info.m_uComprLeft = 0;
    m_info.m_uTotalIn = 0;
    m_info.m_uTotalOut = 0;
    m_info.m_bPrecompressed = false;
    if (h.m_uMethod == 8) {
        // Kept across entries: its block buffers and codec states are
        // reused, not made again for every file.
        const int codecLevel = level == -1 ? 6 : level;
        if (!m_info.m_deflater || m_info.m_deflater->Level() != codecLevel)
            m_info.m_deflater = std::make_unique<CZipBlockDeflater>(codecLevel, m_uDeflateThreads, m_uDeflateBlock);
        m_info.m_deflater->Begin([this](const char* data, std::uint32_t size) { WriteCompressed(data, size); });
    }
}

void CZipArchive::DropOpenWrite()
{
    m_bPreEncrypted = false;
    m_entryKeys.clear();
    m_bRecordingEntry = false;
    if (m_bEarlyEntry && m_centralDir.GetCount() > 0)
        m_pEarly->Drop(m_centralDir.GetCount() - 1);
    m_bEarlyEntry = false;
    if (m_info.m_deflater)
        m_info.m_deflater->Abandon();
    // The entry cannot be finished: it leaves the directory, so a later flush
    // never describes data that was not written.
    CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    // Only the pending last entry is removed; for an appended one the file is also cut back to its
    // local header's start.
    if (h && m_centralDir.IsPending(m_centralDir.GetCount() - 1)) {
        const std::uint64_t start = m_uOpenedStart;
        const bool appended = start != kNoStart && m_storage.SpanState() == 0;
        m_centralDir.RemoveEntry(m_centralDir.GetCount() - 1, true);
        if (appended) {
            // Give back the space of the partial entry; on failure the bytes
            // simply stay unreferenced.
            try {
                m_storage.Flush();
                // Cut only when the file reaches that start, so a short file is never lengthened.
                if (m_storage.File().GetLength() >= start) {
                    m_storage.File().SetLength(start);
                    m_storage.File().SeekToEnd();
                }
            } catch (const std::exception&) {
            }
        }
    }
    m_centralDir.m_pOpenedFile = nullptr;
    m_uOpenedStart = kNoStart;
    m_iFileOpened = 0;
    NoteFlushed();
}

void CZipArchive::RemoveLastWritten()
{
    if (m_pEarly)
        m_pEarly->Drop(m_centralDir.GetCount() - 1);
    m_centralDir.RemoveLastEntry();
    NoteFlushed();
}

// Kept only when it reads the storage's own handle; the noted position goes back to 0 so the next
// NoteFlushed reports any nonzero end.
void CZipArchive::SetEarlyCheck(CZipEarlyCheck* check)
{
    m_pEarly = check && check->Reads(m_storage.m_internalFile.Handle()) ? check : nullptr;
    m_uNotedFlushed = 0;
}

void CZipArchive::UseEarlyCheck(const CZipEarlyCheck* check)
{
    // Called before every entry: the file is compared once.
    if (check == m_pPassedEarly)
        return;
    m_pPassedEarly = check && check->Reads(m_storage.m_internalFile.Handle()) ? check : nullptr;
}

// Reports the internal file's position only when it changed since the last report.
void CZipArchive::NoteFlushed()
{
    if (!m_pEarly || m_storage.SpanState() != 0 || m_storage.IsInMemory())
        return;
    // Most small entries stay in the storage's buffer: nothing new to say.
    const std::uint64_t end = m_storage.m_internalFile.GetPosition();
    if (end != m_uNotedFlushed) {
        m_uNotedFlushed = end;
        m_pEarly->Flushed(end);
    }
}

void CZipArchive::WriteBufferedData()
{
    if (m_info.m_uComprLeft == 0)
        return;
    EncryptBuffer();
    m_storage.Write(m_info.m_pBuffer.GetBuffer(), m_info.m_uComprLeft, false);
    m_info.m_uComprLeft = 0;
    NoteFlushed();
}

void CZipArchive::WriteCompressed(const char* data, std::uint32_t size)
{
    // Through the entry buffer, where the encryption (if any) is applied.
    while (size > 0) {
        // The buffer is written only when full, so a partial one waits for a later call or the
        // close; m_uTotalOut counts bytes as they enter it, which is why EncryptBuffer subtracts
        // the buffered count.
        if (m_info.m_uComprLeft == m_info.m_iBufferSize)
            WriteBufferedData();
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, m_info.m_iBufferSize - m_info.m_uComprLeft));
        std::memcpy(m_info.m_pBuffer.GetBuffer() + m_info.m_uComprLeft, data, n);
        m_info.m_uComprLeft += n;
        m_info.m_uTotalOut += n;
        data += n;
        size -= n;
    }
    const CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    if (!h->m_bZip64 && m_info.m_uTotalOut + h->m_uComprSize >= ZipRecords::kMarker32)
        ThrowTooLargeForHeader();
}

// Pre-encrypted data skips the buffer after it is flushed, keeping order, and the cipher takes the
// worker's end keys; otherwise WriteCompressed buffers and encrypts it. The worker's size and CRC
// spare the close from finishing the deflater.
void CZipArchive::WritePrecompressed(const CZipPreparedFile& file)
{
    if (m_bPreEncrypted) {
        // Encrypted on the worker: straight on, with the keys as they ended there.
        WriteBufferedData();
        m_storage.Write(file.encrypted + ZipTraditionalCipher::kHeaderSize, file.deflatedSize, false);
        m_info.m_uTotalOut += file.deflatedSize;
        m_traditional.SetKeys(file.endKeys);
        NoteFlushed();
    } else {
        WriteCompressed(file.deflated, file.deflatedSize);
    }
    m_info.m_uTotalIn = file.size;
    m_info.m_bPrecompressed = true;
    m_info.m_uPrecompressedCrc = file.crc;
}

// Returns false unless writing; zero bytes succeed unchanged. Stored data's CRC is summed here,
// deflated data's by the deflater, and the 32-bit limit is checked before and after.
bool CZipArchive::WriteEntry(const void* buffer, std::uint32_t count)
{
    if (m_iFileOpened != 1)
        return false;
    if (count == 0)
        return true;
    CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    CZipInternalInfo& s = m_info;
    // Without room for 8-byte sizes the data must stay below the marker.
    if (!h->m_bZip64 && s.m_uTotalIn + count >= ZipRecords::kMarker32)
        ThrowTooLargeForHeader();
    if (h->m_uMethod == 8) {
        s.m_deflater->Write(buffer, count);
        s.m_uTotalIn += count;
    } else {
        h->m_uCrc32 = ZipCodec::Crc32(h->m_uCrc32, buffer, count);
        if (!h->IsEncrypted()) {
            // Stored and plain: straight from the caller's buffer to the storage.
            WriteBufferedData();
            m_storage.Write(buffer, count, false);
            NoteFlushed();
            s.m_uTotalIn += count;
            s.m_uTotalOut += count;
        } else {
            s.m_uTotalIn += count;
            WriteCompressed(static_cast<const char*>(buffer), count);
        }
    }
    if (!h->m_bZip64 && s.m_uTotalOut + h->m_uComprSize >= ZipRecords::kMarker32)
        ThrowTooLargeForHeader();
    return true;
}

// Order matters: the deflater's last blocks pass through WriteCompressed, the buffer is encrypted
// and written, EndWrite adds the cryptograph's tail, and only then are sizes known and checked.
// Any failure drops the entry and rethrows.
bool CZipArchive::CloseEntryAfterWrite(bool afterError)
{
    if (m_iFileOpened != 1)
        return false;
    CZipFileHeader* h = m_centralDir.m_pOpenedFile;
    if (afterError) {
        DropOpenWrite();
        return true;
    }
    try {
        if (h->m_uMethod == 8 && m_info.m_bPrecompressed) {
            h->m_uCrc32 = m_info.m_uPrecompressedCrc;
        } else if (h->m_uMethod == 8) {
            m_info.m_deflater->Finish();
            h->m_uCrc32 = m_info.m_deflater->Crc();
        }
        WriteBufferedData();
        if (m_pCrypto)
            m_pCrypto->EndWrite(m_storage);
        if (m_pCrypto && h->IsAes()) {
            h->m_uComprSize += CZipAesCryptograph::kAuthCodeSize;
            h->m_uCrc32 = 0;  // AE-2: the authentication code protects the data
        }
        if (!h->m_bZip64 && (m_info.m_uTotalOut + h->m_uComprSize >= ZipRecords::kMarker32 ||
                             m_info.m_uTotalIn >= ZipRecords::kMarker32))
            ThrowTooLargeForHeader();
        h->m_uComprSize += m_info.m_uTotalOut;
        h->m_uUncomprSize = m_info.m_uTotalIn;
        m_centralDir.FinishEntry();
        if (m_bEarlyEntry) {
            m_pEarly->End(m_info.m_uTotalOut, m_info.m_uTotalIn, h->m_uCrc32,
                          h->IsEncrypted() ? &m_traditional.Keys() : nullptr);
            NoteFlushed();
        }
        // Kept under the new entry's index only when at least one boundary was crossed; the list
        // is moved out, then cleared.
        if (m_bRecordKeys && m_bRecordingEntry && !m_entryKeys.empty())
            m_keyCheckpoints[m_centralDir.GetCount() - 1] = std::move(m_entryKeys);
        m_entryKeys.clear();
        m_bRecordingEntry = false;
        m_bEarlyEntry = false;
        m_bPreEncrypted = false;
    } catch (...) {
        DropOpenWrite();
        throw;
    }
    m_uOpenedStart = kNoStart;
    m_iFileOpened = 0;
    if (m_bAutoFlush)
        FlushArchive();
    return true;
}
