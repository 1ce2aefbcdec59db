// Sized spanned archives: volumes .000, .001, ... and the last one .zip.
#include <cstdio>

#include "zip/ZipBytes.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipStorage.h"

// Sets up writing a sized spanned archive from volume 0. A volume size of zero asks for
// removable-media spanning, which is refused. The first StartNextVolume call does not advance the
// number because nothing has been written yet, so it opens the .000 volume. The span signature is
// then written there. On any failure the storage is closed before the exception is passed on.
void CZipStorage::OpenSpanned(const std::string& path, std::uint32_t volumeSize)
{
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
        // The error is nonRemovable when a change-volume callback was set, otherwise noCallback.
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
}

void CZipStorage::WriteSpanned(const char* data, std::uint32_t count, bool atOnce)
{
    // With atOnce the whole block must fit in one volume; otherwise it may be split at any byte.
    // For example, 10 bytes with 6 free: atOnce moves to a new volume first, while a plain write
    // puts 6 bytes here and 4 in the next volume.
    const std::uint32_t unit = atOnce ? count : 1;
    while (count > 0) {
        while (GetFreeInVolume() < unit) {
            // Without this break, StartNextVolume on an empty volume would reopen the same volume
            // each time round the loop.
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
        // An atOnce unit goes out in a single pass.
        if (atOnce)
            break;
    }
}

// Only a volume that holds bytes moves the number on, so an empty volume is reused. The count
// stops at 998: moving past it throws. Resetting m_uCurrentVolSize here undoes any enlargement
// WriteSpanned made for an oversized unit.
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

std::string CZipStorage::VolumeName(int volume, bool last) const
{
    CZipPathComponent pc(m_szArchivePath);
    if (last) {
        pc.SetExtension("zip");
    } else {
        char ext[16];
        // Three-digit padding: volume 7 gives the extension "007".
        std::snprintf(ext, sizeof ext, "%.3d", volume);
        pc.SetExtension(ext);
    }
    return pc.GetFullPath();
}

void CZipStorage::OpenVolumeForRead(int volume)
{
    // After FinishSpanned, m_uVolumeSize holds the last volume's index, and that volume was
    // renamed to the archive path. For volumes 0 to 2, volume 2 opens the archive path itself.
    const bool last = static_cast<std::uint32_t>(volume) == m_uVolumeSize;
    m_internalFile.Close();
    m_internalFile.Open(last ? m_szArchivePath : VolumeName(volume, false), 0x2020u, true);
    m_internalFile.SetReadBuffer(kReadBuffer);
}

void CZipStorage::OpenVolume(int volume)
{
    // Valid volumes run from 0 to m_uVolumeSize inclusive, and only for an on-disk sized span.
    if (volume < 0 || static_cast<std::uint32_t>(volume) > m_uVolumeSize || m_bInMemory ||
        m_iSpanMode != tdSpan)
        ZipThrow(CZipException::badZipFile, m_szArchivePath);
    m_iCurrentVolume = volume;
    OpenVolumeForRead(volume);
}

std::string CZipStorage::RenameLastVolume()
{
    const std::string name = VolumeName(m_iCurrentVolume, true);
    const std::string current = m_internalFile.GetFilePath();
    // Flushing before the close puts the buffered bytes into the file that is about to be renamed.
    Flush();
    m_internalFile.Close();
    // Any existing file with the final name is removed so the rename can take its place.
    if (ZipPlatform::FileExists(name) != 0)
        ZipPlatform::RemoveFile(name, true);
    ZipPlatform::RenameFile(current, name, true);
    return name;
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
    // From here on, m_uVolumeSize means the last volume's index. A span that never left volume 0
    // becomes an ordinary archive and is reopened writable; a real span is reopened read-only.
    if (m_iCurrentVolume != 0) {
        m_uVolumeSize = static_cast<std::uint32_t>(m_iCurrentVolume);
    } else {
        m_iSpanMode = noSpan;
    }
    m_szArchivePath = path;
    m_internalFile.Open(path, m_iSpanMode == noSpan ? 0x2022u : 0x2020u, true);
    m_bReadOnly = m_iSpanMode != noSpan;
}
