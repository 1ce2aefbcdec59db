// Replacing an entry in place: what follows it moves to fit the new one.
#include <algorithm>

#include "zip/ZipArchive.h"

// Turns a requested index into one the caller can act on. -2 looks the entry up by name. A
// nonnegative result is an entry to replace in place, -1 means write a new entry, and -3 refuses.
// Example: with 5 entries and index 4, the last entry is removed and -1 returned, since it can be
// rewritten at the end with nothing to move.
int CZipArchive::ResolveReplaceIndex(int replaceIndex, const std::string& name)
{
    if (replaceIndex == -2)
        replaceIndex = m_centralDir.FindEntry(name, m_bCaseSensitive, true, false);
    if (replaceIndex >= 0) {
        // Replacing in place needs an archive that is not spanned (SpanState 0) and an index that
        // exists.
        if (m_storage.SpanState() != 0 || !m_centralDir.IsValidIndex(replaceIndex))
            return -3;
        if (replaceIndex == m_centralDir.GetCount() - 1) {
            RemoveLastWritten();
            return -1;
        }
        return replaceIndex;
    }
    return -1;
}

// Moves every byte after the old entry by needed - oldSize, so that exactly `needed` bytes stand
// at oldStart. It then moves the offsets of the entries behind it and leaves the file positioned
// at oldStart, where the caller writes the new entry.
void CZipArchive::MakeSpaceForReplace(std::uint64_t oldStart, std::uint64_t oldSize, std::uint64_t needed, const std::string& name)
{
    if (needed == oldSize)
        return;
    CZipAbstractFile& file = m_storage.File();
    // Buffered bytes must reach the file before its length is taken, or the tail would be measured
    // short.
    m_storage.Flush();
    const std::uint64_t length = file.GetLength();
    const std::uint64_t oldEnd = oldStart + oldSize;
    const std::uint64_t tail = length - oldEnd;
    CZipActionCallback* cb = FindCallback(cbReplace);
    if (cb) {
        cb->Begin(name, GetArchivePath());
        cb->SetWorkTotal(tail);
    }
    const std::int64_t diff = static_cast<std::int64_t>(needed) - static_cast<std::int64_t>(oldSize);
    std::string buf(m_info.m_iBufferSize, '\0');
    std::uint64_t moved = 0;
    auto moveChunk = [&](std::uint64_t from, std::uint32_t n) {
        file.Seek(static_cast<std::int64_t>(from), CZipAbstractFile::begin);
        if (file.Read(buf.data(), n) != n)
            ThrowError(CZipException::internal);
        file.Seek(static_cast<std::int64_t>(from) + diff, CZipAbstractFile::begin);
        file.Write(buf.data(), n);
        moved += n;
        if (cb && !cb->Progress(n))
            ThrowError(CZipException::abortedAction);
    };
    // Growing copies chunks from the end backwards and shrinking copies from the front forwards,
    // so no chunk lands on bytes not yet moved. Example: old size 100, needed 150, diff +50: the
    // file first grows by 50, then the last chunk is copied 50 bytes further on.
    if (diff > 0) {
        file.SetLength(length + static_cast<std::uint64_t>(diff));
        std::uint64_t pos = length;
        while (pos > oldEnd) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(buf.size(), pos - oldEnd));
            pos -= n;
            moveChunk(pos, n);
        }
    } else {
        std::uint64_t pos = oldEnd;
        while (pos < length) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(buf.size(), length - pos));
            moveChunk(pos, n);
            pos += n;
        }
        // Truncated only after the move, once the tail bytes sit below the new length.
        file.SetLength(static_cast<std::uint64_t>(static_cast<std::int64_t>(length) + diff));
    }
    if (moved != tail)
        ThrowError(CZipException::internal);
    // Header offsets count from the start of the ZIP data, so the file position becomes one by
    // subtracting the bytes before it.
    const std::uint64_t oldEndRel = oldEnd - m_centralDir.m_uBytesBeforeZip;
    for (int i = 0; i < m_centralDir.GetCount(); ++i) {
        if (m_centralDir.IsPending(i))
            continue;
        CZipFileHeader h = m_centralDir.Header(i);
        if (h.m_uOffset >= oldEndRel) {
            h.m_uOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.m_uOffset) + diff);
            m_centralDir.SetHeader(i, h);
        }
    }
    if (cb)
        cb->Finish();
    file.Seek(static_cast<std::int64_t>(oldStart), CZipAbstractFile::begin);
}
