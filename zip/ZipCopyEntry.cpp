// Copying an entry's bytes from another archive, as they are.
#include <algorithm>

#include "zip/ZipArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipCheckedMath.h"

bool CZipArchive::CopyEntryFrom(CZipArchive& source, int index, int replaceIndex, bool keepSystem, CZipActionCallback* cb)
{
    // These checks return false without throwing: either archive closed, an entry open in either,
    // a source whose SpanState is nonzero, a target in SpanState -1, or a read-only target.
    if (IsClosed() || source.IsClosed() || m_iFileOpened || source.m_iFileOpened || source.m_storage.SpanState() != 0 ||
        m_storage.SpanState() == -1 || m_storage.IsReadOnly())
        return false;
    CZipFileHeader header;
    if (!source.GetEntryInfo(header, index))
        return false;
    // Where the source's data starts: after its actual local header.
    source.m_storage.Flush();
    CZipAbstractFile& srcFile = source.m_storage.File();
    const std::uint64_t localPos = source.m_centralDir.InFile(header.m_uOffset);
    srcFile.Seek(static_cast<std::int64_t>(localPos), CZipAbstractFile::begin);
    char local[ZipRecords::kLocalSize];
    if (srcFile.Read(local, ZipRecords::kLocalSize) != ZipRecords::kLocalSize)
        ThrowError(CZipException::badZipFile);
    // The local header's own name and extra lengths, at offsets 26 and 28, give where the data
    // starts; they may differ from the central record's.
    const std::uint32_t localSize = ZipRecords::kLocalSize + ZipBytes::Get16(local + 26) + ZipBytes::Get16(local + 28);
    const std::uint64_t spaceEnd = source.m_centralDir.InFile(source.m_centralDir.EntrySpaceEnd(index));
    const std::uint64_t dataStart = ZipCheckedMath::Sum({localPos, localSize}, source.GetArchivePath());
    // The order is checked before subtracting, so a wrap cannot pass. For example, data at 1000
    // and space ending at 1500 cannot hold 600 compressed bytes, so this throws.
    if (spaceEnd < dataStart || spaceEnd - dataStart < header.m_uComprSize)
        ThrowError(CZipException::badZipFile);
    srcFile.Seek(static_cast<std::int64_t>(dataStart), CZipAbstractFile::begin);

    // The native attributes are read before the compatibility changes, then set again, so they are
    // re-encoded for this archive's system.
    if (!keepSystem && header.GetSystemCompatibility() != m_iArchiveSystCompatib) {
        const std::uint32_t native = header.GetNativeAttributes();
        header.SetSystemCompatibility(m_iArchiveSystCompatib);
        header.SetNativeAttributes(native);
    }
    if (m_storage.SpanState() == 1)
        header.m_uFlag |= CZipFileHeader::flagDataDescr;
    header.m_pExtraField.Release();
    // Volumes stay classic; elsewhere the sizes are known, so the header
    // takes the ZIP64 form only when they need it (or it is forced).
    header.m_bZip64 = m_storage.SpanState() == 0 && m_centralDir.m_bForceZip64;
    const std::string name = header.GetFileName();
    replaceIndex = ResolveReplaceIndex(replaceIndex, name);
    // -3 ends the copy with false before anything is written.
    if (replaceIndex == -3)
        return false;
    if (replaceIndex < 0)
        CheckVolumeLimits(header.m_uComprSize);

    std::uint64_t oldStart = 0, oldEnd = 0;
    const bool replacing = replaceIndex >= 0;
    // The replaced entry's range is taken before AddEntry takes over its index.
    if (replacing) {
        oldStart = m_centralDir.InFile(m_centralDir.Header(replaceIndex).m_uOffset);
        oldEnd = m_centralDir.InFile(m_centralDir.EntrySpaceEnd(replaceIndex));
    }
    m_info.Init();
    CZipFileHeader* h = m_centralDir.AddEntry(header, replaceIndex);
    m_iFileOpened = 1;
    int stopCode = 0;
    try {
        // The new space is the local header, the data and, when flagged, the descriptor; Sum
        // throws rather than wrapping.
        if (replacing)
            MakeSpaceForReplace(oldStart, oldEnd - oldStart,
                                ZipCheckedMath::Sum({h->GetLocalSize(), h->m_uComprSize,
                                                     h->IsDataDescr() ? h->DescriptorSize() : 0u},
                                                    source.GetArchivePath()),
                                name);
        h->StoreLocalRecord(m_storage);
        if (!replacing)
            m_uOpenedStart = h->m_uOffset;
        if (cb) {
            cb->Begin(name, source.GetArchivePath());
            cb->SetWorkTotal(h->m_uComprSize);
        }
        std::uint64_t left = h->m_uComprSize;
        char* buf = m_info.m_pBuffer.GetBuffer();
        while (left > 0) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, m_info.m_iBufferSize));
            source.m_storage.Read(buf, n, false);
            m_storage.Write(buf, n, false);
            left -= n;
            // A stop after the last chunk still finishes the entry and throws later. On an
            // unspanned new entry, the partial entry is removed and the open state is cleared
            // before throwing. Any other stop throws mid-write.
            if (cb && !cb->Progress(n)) {
                if (left == 0) {
                    stopCode = CZipException::abortedSafely;
                } else if (m_storage.SpanState() == 0 && !replacing) {
                    stopCode = CZipException::abortedSafely;
                    RemoveLastWritten();
                    m_centralDir.m_pOpenedFile = nullptr;
                    m_uOpenedStart = kNoStart;
                    m_iFileOpened = 0;
                    ZipThrow(stopCode);
                } else {
                    stopCode = CZipException::abortedAction;
                    ZipThrow(stopCode);
                }
                break;
            }
        }
        m_centralDir.FinishEntry();
    } catch (...) {
        // Only a write that is still open is dropped; the safe-abort branch has already set
        // m_iFileOpened to 0.
        if (m_iFileOpened == 1)
            DropOpenWrite();
        throw;
    }
    m_uOpenedStart = kNoStart;
    m_iFileOpened = 0;
    // The stop is thrown only after the entry is finished and the open state is reset.
    if (stopCode)
        ZipThrow(stopCode);
    if (cb)
        cb->Finish();
    return true;
}
