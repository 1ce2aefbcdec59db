#include "zip/ZipStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zip/ZipBytes.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"

void CZipStorage::Open(const std::string& path, int mode, std::uint32_t volumeSize)
{
    m_pWriteBuffer.Allocate(m_iWriteBufferSize);
    m_uBytesInWriteBuffer = 0;
    m_bNewSpan = false;
    m_bInMemory = false;
    m_bReadOnly = false;
    m_szArchivePath = path;
    m_pFile = &m_internalFile;
    switch (mode) {
    case 0:
    case 1:
        m_bReadOnly = mode == 1;
        m_internalFile.Open(path, mode == 1 ? 0x2020u : 0x2022u, true);
        if (m_bReadOnly)
            m_internalFile.SetReadBuffer(kReadBuffer);
        m_iSpanMode = volumeSize ? suggestedTd : suggestedAuto;
        m_iCurrentVolume = 0;
        break;
    case 2:
        m_iCurrentVolume = 0;
        m_iSpanMode = noSpan;
        m_internalFile.Open(path, 0x1022u, true);
        break;
    case 3:
        m_iCurrentVolume = 0;
        m_bNewSpan = true;
        m_uBytesWritten = 0;
        if (volumeSize > 0) {
            m_iSpanMode = tdSpan;
            m_uVolumeSize = volumeSize;
        } else {
            // Removable-media spanning needs a drive whose disks the user
            // swaps; this platform has none to offer.
            m_iCurrentVolume = -1;
            m_pFile = nullptr;
            ZipThrow(m_pChangeVolumeFunc ? CZipException::nonRemovable : CZipException::noCallback, path);
        }
        try {
            StartNextVolume(4);
            char sig[4];
            ZipBytes::Put32(sig, kSpanSignature);
            Write(sig, 4, true);
        } catch (...) {
            Close(true);
            throw;
        }
        break;
    default:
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
    if (mode == 2) {
        m_iSpanMode = noSpan;
        file.SetLength(0);
        file.SeekToBegin();
    } else {
        file.SeekToBegin();
        m_iSpanMode = suggestedAuto;
    }
}

int CZipStorage::SpanState() const
{
    if (m_bNewSpan)
        return 1;
    return (m_iSpanMode == pkzipSpan || m_iSpanMode == tdSpan) ? -1 : 0;
}

std::uint32_t CZipStorage::GetFreeInVolume() const
{
    const std::uint64_t used = static_cast<std::uint64_t>(m_uBytesInWriteBuffer) +
                               (m_iSpanMode == pkzipSpan ? 0 : m_uBytesWritten);
    return used >= m_uCurrentVolSize ? 0 : static_cast<std::uint32_t>(m_uCurrentVolSize - used);
}

std::uint64_t CZipStorage::GetPosition() const
{
    return m_pFile->GetPosition() + m_uBytesInWriteBuffer;
}

void CZipStorage::WriteInternal(const char* data, std::uint32_t count)
{
    const bool spanned = SpanState() != 0;
    while (count > 0) {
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
    if (SpanState() != 0)
        m_uBytesWritten += m_uBytesInWriteBuffer;
    const std::uint32_t n = m_uBytesInWriteBuffer;
    m_uBytesInWriteBuffer = 0;
    if (n)
        m_pFile->Write(m_pWriteBuffer.GetBuffer(), n);
}

void CZipStorage::Write(const void* buffer, std::uint32_t count, bool atOnce)
{
    const char* data = static_cast<const char*>(buffer);
    if (!m_bNewSpan) {
        WriteInternal(data, count);
        return;
    }
    const std::uint32_t unit = atOnce ? count : 1;
    while (count > 0) {
        while (GetFreeInVolume() < unit) {
            if (m_iSpanMode == tdSpan && m_uBytesWritten == 0 && m_uBytesInWriteBuffer == 0) {
                // A unit larger than a volume gets a volume of its own.
                m_uCurrentVolSize = unit;
                break;
            }
            StartNextVolume(unit);
        }
        const std::uint32_t free = GetFreeInVolume();
        const std::uint32_t n = count < free ? count : free;
        WriteInternal(data, n);
        data += n;
        count -= n;
        if (atOnce)
            break;
    }
}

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

std::string CZipStorage::VolumeName(int volume, bool last) const
{
    CZipPathComponent pc(m_szArchivePath);
    if (last) {
        pc.SetExtension("zip");
    } else {
        char ext[16];
        std::snprintf(ext, sizeof ext, "%.3d", volume);
        pc.SetExtension(ext);
    }
    return pc.GetFullPath();
}

void CZipStorage::OpenVolumeForRead(int volume)
{
    const bool last = static_cast<std::uint32_t>(volume) == m_uVolumeSize;
    m_internalFile.Close();
    m_internalFile.Open(last ? m_szArchivePath : VolumeName(volume, false), 0x2020u, true);
    m_internalFile.SetReadBuffer(kReadBuffer);
}

void CZipStorage::MoveToVolume(int volume)
{
    if (volume == m_iCurrentVolume)
        return;
    if (volume < 0 || static_cast<std::uint32_t>(volume) > m_uVolumeSize || m_bInMemory ||
        m_iSpanMode != tdSpan)
        ZipThrow(CZipException::badZipFile, m_szArchivePath);
    m_iCurrentVolume = volume;
    OpenVolumeForRead(volume);
}

void CZipStorage::DecideSpanMode(int volume)
{
    m_iCurrentVolume = volume;
    if (volume == 0) {
        m_iSpanMode = noSpan;
        return;
    }
    if (m_bInMemory)
        ZipThrow(CZipException::badZipFile, m_szArchivePath);
    // Fixed disks only: a volume set is always a sized-spanned archive here.
    m_iSpanMode = tdSpan;
    m_uVolumeSize = static_cast<std::uint32_t>(volume);
    m_pWriteBuffer.Release();
}

void CZipStorage::StartNextVolume(std::uint32_t /*required*/)
{
    Flush();
    if (m_uBytesWritten > 0) {
        if (m_iCurrentVolume + 1 >= 999)
            ZipThrow(CZipException::tooManyVolumes, m_szArchivePath);
        ++m_iCurrentVolume;
        m_uBytesWritten = 0;
    }
    const std::string path = VolumeName(m_iCurrentVolume, false);
    m_internalFile.Close();
    m_uCurrentVolSize = m_uVolumeSize;
    m_internalFile.Open(path, 0x1022u, true);
}

std::string CZipStorage::RenameLastVolume()
{
    const std::string name = VolumeName(m_iCurrentVolume, true);
    const std::string current = m_internalFile.GetFilePath();
    Flush();
    m_internalFile.Close();
    if (ZipPlatform::FileExists(name) != 0)
        ZipPlatform::RemoveFile(name, true);
    ZipPlatform::RenameFile(current, name, true);
    return name;
}

std::string CZipStorage::Close(bool afterError)
{
    std::string path;
    bool closed = false;
    if (!afterError && m_pFile != nullptr) {
        Flush();
        if (m_bNewSpan && m_iSpanMode == tdSpan) {
            path = RenameLastVolume();
            closed = true;
        }
    }
    if (path.empty() && m_pFile != nullptr)
        path = m_bInMemory ? std::string() : m_internalFile.GetFilePath();
    if (!closed && !m_bInMemory) {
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
    m_iCurrentVolume = -1;
    m_iSpanMode = noSpan;
    m_bNewSpan = false;
    m_pFile = nullptr;
    return path;
}

void CZipStorage::FinishSpanned()
{
    std::string path;
    if (m_iSpanMode == tdSpan) {
        path = RenameLastVolume();
    } else {
        path = m_internalFile.GetFilePath();
        Flush();
        m_internalFile.Close();
    }
    m_bNewSpan = false;
    if (m_iCurrentVolume != 0) {
        m_uVolumeSize = static_cast<std::uint32_t>(m_iCurrentVolume);
    } else {
        m_iSpanMode = noSpan;
    }
    m_szArchivePath = path;
    m_internalFile.Open(path, m_iSpanMode == noSpan ? 0x2022u : 0x2020u, true);
    m_bReadOnly = m_iSpanMode != noSpan;
}
