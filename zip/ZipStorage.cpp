/*
 * Holds the file an archive is read from and written to, with a write buffer in front of it. Open
 * binds either an internal file opened by path or a caller's file. Write and WriteInternal collect
 * bytes in the buffer and pass large blocks straight through, Flush empties the buffer, and Read
 * moves to the next volume when the file runs dry. Spanned work goes to CZipExtras, and such
 * archives are refused when it is not installed. Close flushes, lets the extras name the last
 * volume, closes the internal file and resets the state.
 */
#include "zip/ZipStorage.h"

#include <cstring>

#include "zip/ZipException.h"
#include "zip/ZipExtras.h"

void CZipStorage::Open(const std::string& path, int mode, std::uint32_t volumeSize)
{
    m_pWriteBuffer.Allocate(m_iWriteBufferSize);
    m_uBytesInWriteBuffer = 0;
    m_bNewSpan = false;
    m_bInMemory = false;
    m_bReadOnly = false;
    m_szArchivePath = path;
    m_pFile = &m_internalFile;
    // Mode 1 opens read-only with a read buffer, 0 opens for update, 2 starts a new single-file
    // archive and 3 needs the extras. Any other mode throws with no file bound.
    switch (mode) {
    case 0:
    case 1:
        m_bReadOnly = mode == 1;
        m_internalFile.Open(path, mode == 1 ? 0x2020u : 0x2022u, true);
        if (m_bReadOnly)
            m_internalFile.SetReadBuffer(kReadBuffer);
        // volumeSize only chooses which span mode is suggested; DecideSpanMode later sets the mode
        // from the volume number.
        m_iSpanMode = volumeSize ? suggestedTd : suggestedAuto;
        m_iCurrentVolume = 0;
        break;
    case 2:
        m_iCurrentVolume = 0;
        m_iSpanMode = noSpan;
        m_internalFile.Open(path, 0x1022u, true);
        break;
    case 3:
        if (const CZipExtras* extras = CZipExtras::Installed()) {
            extras->OpenSpanned(*this, path, volumeSize);
            break;
        }
        [[fallthrough]];  // volumes are one of the extras
    default:
        // The file pointer is cleared before throwing, so Flush and Close find nothing to write.
        m_pFile = nullptr;
        ZipThrow(CZipException::generic, path);
    }
}

void CZipStorage::Open(CZipAbstractFile& file, int mode)
{
    m_pWriteBuffer.Allocate(m_iWriteBufferSize);
    m_uBytesInWriteBuffer = 0;
    m_bNewSpan = false;
    m_bInMemory = true;
    m_bReadOnly = false;
    m_szArchivePath.clear();
    m_pFile = &file;
    m_iCurrentVolume = 0;
    // Mode 2 empties the caller's file; any other mode reads it from the start.
    if (mode == 2) {
        m_iSpanMode = noSpan;
        file.SetLength(0);
        file.SeekToBegin();
    } else {
        file.SeekToBegin();
        m_iSpanMode = suggestedAuto;
    }
}

// Returns 1 while a new span set is being written, -1 for a pkzip or sized span set, and 0
// otherwise; callers test it against 0.
int CZipStorage::SpanState() const
{
    if (m_bNewSpan)
        return 1;
    return (m_iSpanMode == pkzipSpan || m_iSpanMode == tdSpan) ? -1 : 0;
}

// For pkzipSpan only the buffered bytes count. Example: volume size 1000, 700 written and 200
// buffered leave 100. When used reaches the size the result is 0 instead of wrapping.
std::uint32_t CZipStorage::GetFreeInVolume() const
{
    const std::uint64_t used = static_cast<std::uint64_t>(m_uBytesInWriteBuffer) +
                               (m_iSpanMode == pkzipSpan ? 0 : m_uBytesWritten);
    return used >= m_uCurrentVolSize ? 0 : static_cast<std::uint32_t>(m_uCurrentVolSize - used);
}

// Bytes still in the buffer count, so this is where the next written byte lands.
std::uint64_t CZipStorage::GetPosition() const
{
    return m_pFile->GetPosition() + m_uBytesInWriteBuffer;
}

void CZipStorage::WriteInternal(const char* data, std::uint32_t count)
{
    const bool spanned = SpanState() != 0;
    while (count > 0) {
        // The direct path is taken only with an empty buffer, or bytes would reach the file out of
        // order. Example: with a 64 KiB buffer, 100 KiB written into an empty buffer goes straight
        // out; with 10 bytes buffered, it first fills and flushes the buffer.
        if (m_uBytesInWriteBuffer == 0 && count >= m_iWriteBufferSize) {
            // Large blocks go straight to the file: no copy through the buffer.
            m_pFile->Write(data, count);
            if (spanned)
                m_uBytesWritten += count;
            return;
        }
        const std::uint32_t room = m_iWriteBufferSize - m_uBytesInWriteBuffer;
        const std::uint32_t n = count < room ? count : room;
        std::memcpy(m_pWriteBuffer.GetBuffer() + m_uBytesInWriteBuffer, data, n);
        m_uBytesInWriteBuffer += n;
        data += n;
        count -= n;
        if (m_uBytesInWriteBuffer == m_iWriteBufferSize)
            Flush();
    }
}

void CZipStorage::Flush()
{
    if (m_pFile == nullptr)
        return;
    // m_uBytesWritten is kept only for spanned archives, where GetFreeInVolume reads it.
    if (SpanState() != 0)
        m_uBytesWritten += m_uBytesInWriteBuffer;
    const std::uint32_t n = m_uBytesInWriteBuffer;
    // Zeroed before the write, so if the write throws, a later Flush does not write the same bytes
    // again.
    m_uBytesInWriteBuffer = 0;
    if (n)
        m_pFile->Write(m_pWriteBuffer.GetBuffer(), n);
}

void CZipStorage::Write(const void* buffer, std::uint32_t count, bool atOnce)
{
    const char* data = static_cast<const char*>(buffer);
    // A new span set is written only through the extras, and Required throws when they are absent.
    if (!m_bNewSpan) {
        WriteInternal(data, count);
        return;
    }
    CZipExtras::Required(CZipException::generic, m_szArchivePath).WriteSpanned(*this, data, count, atOnce);
}

// A read that finds nothing moves to the next volume of a spanned archive and throws for a single
// file. Without atOnce a read may continue across volumes, and any shortfall left over throws
// badZipFile.
void CZipStorage::Read(void* buffer, std::uint32_t count, bool atOnce)
{
    if (count == 0)
        return;
    char* out = static_cast<char*>(buffer);
    const bool spanned = m_iSpanMode == pkzipSpan || m_iSpanMode == tdSpan;
    std::uint32_t n = m_pFile->Read(out, count);
    while (n == 0) {
        if (!spanned)
            ZipThrow(CZipException::badZipFile, m_szArchivePath);
        MoveToVolume(m_iCurrentVolume + 1);
        n = m_pFile->Read(out, count);
    }
    if (n < count && !atOnce && spanned) {
        while (n < count) {
            MoveToVolume(m_iCurrentVolume + 1);
            const std::uint32_t m = m_pFile->Read(out + n, count - n);
            if (m == 0)
                break;
            n += m;
        }
    }
    if (n < count)
        ZipThrow(CZipException::badZipFile, m_szArchivePath);
}

void CZipStorage::MoveToVolume(int volume)
{
    if (volume == m_iCurrentVolume)
        return;
    CZipExtras::Required(CZipException::badZipFile, m_szArchivePath).OpenVolume(*this, volume);
}

void CZipStorage::DecideSpanMode(int volume)
{
    m_iCurrentVolume = volume;
    if (volume == 0) {
        m_iSpanMode = noSpan;
        return;
    }
    // A volume set is read only with the extras: without them it is never
    // followed to files beside the archive.
    if (m_bInMemory || !CZipExtras::Installed())
        ZipThrow(CZipException::badZipFile, m_szArchivePath);
    // Fixed disks only: a volume set is always a sized-spanned archive here.
    m_iSpanMode = tdSpan;
    m_uVolumeSize = static_cast<std::uint32_t>(volume);
    m_pWriteBuffer.Release();
}

// After an error nothing is flushed. The returned path is the renamed last volume, the internal
// file's path, or empty for a caller's file.
std::string CZipStorage::Close(bool afterError)
{
    std::string path;
    bool closed = false;
    if (!afterError && m_pFile != nullptr) {
        Flush();
        if (m_bNewSpan && m_iSpanMode == tdSpan) {
            path = CZipExtras::Required(CZipException::generic, m_szArchivePath).RenameLastVolume(*this);
            closed = true;
        }
    }
    if (path.empty() && m_pFile != nullptr)
        path = m_bInMemory ? std::string() : m_internalFile.GetFilePath();
    if (!closed && !m_bInMemory) {
        // Close failures are swallowed only on the error path; otherwise they reach the caller.
        if (afterError) {
            try {
                m_internalFile.Close();
            } catch (const CZipFileException&) {
                // The archive is being abandoned; its close status adds nothing.
            }
        } else {
            m_internalFile.Close();
        }
    }
    m_pWriteBuffer.Release();
    m_uBytesInWriteBuffer = 0;
    // Volume -1 and a null file mark the storage as closed, ready for another Open.
    m_iCurrentVolume = -1;
    m_iSpanMode = noSpan;
    m_bNewSpan = false;
    m_pFile = nullptr;
    return path;
}
