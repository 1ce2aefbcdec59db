/*
 * Keeps a ZIP archive's central directory: loading scans back for the end record, follows the
 * ZIP64 locator, checks counts, sizes and offsets, and keeps every central record as its bytes in
 * a record store, one slot per entry, ordered by where local headers lie. One entry can be
 * pending: AddEntry creates it, the caller writes its data, and FinishEntry patches CRC and sizes
 * and turns it into a stored record. Reading goes OpenEntry, the caller's reads, then CloseEntry.
 * StoreDirectory writes the records and end records after the data, and a sorted array of entry
 * numbers serves name lookups.
 */
#include "zip/ZipCentralDir.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "zip/ZipBytes.h"
#include "zip/ZipCheckedMath.h"
#include "zip/ZipException.h"
#include "zip/ZipStorage.h"

using namespace ZipBytes;
using namespace ZipRecords;

namespace {

std::string PathOf(const CZipStorage* storage)
{
    // A null storage gives an empty path, so an error can still be raised without an archive.
    return storage ? storage->GetArchivePath() : std::string();
}

[[noreturn]] void Damaged(const CZipStorage* storage)
{
    // Most structural checks in this file end here, raising badZipFile with the archive's path.
    ZipThrow(CZipException::badZipFile, PathOf(storage));
}

// The directory is read in windows of this size; a window always holds at
// least one whole record when one is left.
constexpr std::uint32_t kDirectoryWindow = 1u << 20;
// The fixed part plus the three 16-bit variable lengths (name, extra field, comment) at their
// largest: kCentralSize + 196605 bytes.
constexpr std::uint32_t kLargestCentralRecord = kCentralSize + 3u * 0xFFFFu;

}  // namespace

void CZipCentralDir::Reset()
{
    m_pOpenedFile = nullptr;
    m_pLocalExtraField.Release();
    m_uEndSignature = 0;
    m_uThisDisk = m_uDiskWithCD = m_uDiskEntriesNo = m_uEntriesNumber = 0;
    m_uSize = m_uOffset = 0;
    m_uEndOffset = 0;
    m_uBytesBeforeZip = 0;
    m_bOnDisk = false;
    m_pszComment.Release();
    // Entries, the name index and the comment all go, so the object holds no archive afterwards.
    ClearEntries();
    m_findArray.clear();
    m_bFindFastEnabled = false;
}

void CZipCentralDir::ClearEntries()
{
    m_slots.clear();
    m_store.Clear();
    m_pending.reset();
    m_pendingIndex = -1;
    // Also detaches from a directory whose entries were shared through ShareFrom.
    m_pShared = nullptr;
}

const char* CZipCentralDir::Record(int index) const
{
    // A slot is a store position, with kFromArchive set on records read from the archive; the flag
    // is masked off before the lookup. A pending slot has no record, so this must not be called
    // for the pending index.
    return Store().At(Slots()[static_cast<std::size_t>(index)] & ~kFromArchive);
}

std::pair<std::uint16_t, std::uint64_t> CZipCentralDir::Place(int index) const
{
    // Returns the local header's disk and offset relative to the ZIP data.
    if (!IsPending(index)) {
        // Read from the record's fixed part unless the ZIP64 field holds them.
        const char* record = Record(index);
        const std::uint16_t disk = Get16(record + 34);
        const std::uint32_t offset = Get32(record + 42);
        // Either field equal to its marker means the real value sits in the ZIP64 extra field, so
        // the full parse below is needed.
        if (disk != kMarker16 && offset != kMarker32)
            return {disk, offset};
    }
    const CZipFileHeader header = Header(index);
    return {header.m_uDiskStart, header.m_uOffset};
}

CZipFileHeader CZipCentralDir::Header(int index) const
{
    // The pending entry is returned as a copy of its header; every other entry is parsed anew from
    // its record on each call.
    if (IsPending(index))
        return *m_pending;
    CZipFileHeader header;
    // Checked when it came in: the record is whole.
    header.ParseCentralRecord(Record(index), UINT32_MAX);
    return header;
}

void CZipCentralDir::SetHeader(int index, const CZipFileHeader& header)
{
    // The pending entry is only edited in memory; it becomes a record in FinishEntry.
    if (IsPending(index)) {
        *m_pending = header;
        return;
    }
    const std::string record = header.PackCentralRecord();
    // The slot now names a freshly packed copy without kFromArchive, so StoreDirectory and
    // GetDirectorySize take its bytes as they are.
    m_slots[static_cast<std::size_t>(index)] = m_store.Append(record.data(), static_cast<std::uint32_t>(record.size()));
}

void CZipCentralDir::ShareFrom(const CZipCentralDir& source)
{
    // Reset must come first: it clears m_pShared, which is set again just below.
    Reset();
    // A source that itself shares points at its own owner, so sharing never forms a chain.
    m_pShared = source.m_pShared ? source.m_pShared : &source;
    m_uEndSignature = source.m_uEndSignature;
    m_uThisDisk = source.m_uThisDisk;
    m_uDiskWithCD = source.m_uDiskWithCD;
    m_uDiskEntriesNo = source.m_uDiskEntriesNo;
    m_uEntriesNumber = source.m_uEntriesNumber;
    m_uSize = source.m_uSize;
    m_uOffset = source.m_uOffset;
    m_pszComment = source.m_pszComment;
    m_uEndOffset = source.m_uEndOffset;
    m_uBytesBeforeZip = source.m_uBytesBeforeZip;
    m_bOnDisk = source.m_bOnDisk;
}

void CZipCentralDir::Drop(bool all)
{
    // Only the open entry and its local extra field are always dropped; the end-record values are
    // kept either way.
    m_pOpenedFile = nullptr;
    m_pLocalExtraField.Release();
    if (all) {
        ClearEntries();
        m_findArray.clear();
        m_bFindFastEnabled = false;
        m_pszComment.Release();
    }
}

std::uint64_t CZipCentralDir::GetDirectorySize(bool withHeaders) const
{
    std::uint64_t size = kEndSize + m_pszComment.GetSize();
    // Records read from the archive and the pending one are sized through their parsed header, as
    // StoreDirectory writes them through StoreCentralRecord; records packed here are measured by
    // their stored bytes.
    if (withHeaders)
        for (int i = 0; i < GetCount(); ++i)
            size += (Slots()[static_cast<std::size_t>(i)] & kFromArchive) || IsPending(i)
                        ? Header(i).GetCentralSize()
                        : CZipRecordStore::RecordSize(Record(i));
    return size;
}

std::uint64_t CZipCentralDir::FindEndRecord()
{
    CZipAbstractFile& file = m_pStorage->File();
    const std::uint64_t length = file.GetLength();
    // Only the last kEndSearch bytes are searched, or the whole file when it is shorter.
    const std::uint64_t maxBack = std::min<std::uint64_t>(length, kEndSearch);
    const std::uint32_t window = std::max<std::uint32_t>(m_iBufferSize, 1024);
    std::string buf(window, '\0');
    std::uint64_t c = 0;
    // Windows are read backwards from the file's end; in each, the scan runs from its end, so the
    // signature nearest the end of the file wins. With a 1024-byte window and maxBack 2000, the
    // first pass reads the last 1024 bytes and the second the 979 bytes before position length -
    // 1021.
    while (c < maxBack) {
        const std::uint64_t d = std::min<std::uint64_t>(c + window, maxBack);
        const std::uint32_t n = static_cast<std::uint32_t>(d - c);
        file.Seek(static_cast<std::int64_t>(length - d), CZipAbstractFile::begin);
        if (file.Read(buf.data(), n) != n)
            Damaged(m_pStorage);
        // Fewer than 4 bytes cannot hold a signature.
        if (n >= 4) {
            for (std::int64_t i = static_cast<std::int64_t>(n) - 4; i >= 0; --i) {
                if (Get32(buf.data() + i) == kEndSignature)
                    return length - d + static_cast<std::uint64_t>(i);
            }
        }
        if (d >= maxBack)
            break;
        // Consecutive windows overlap by 3 bytes, so a signature that straddles their border is
        // still found.
        c = d - 3;
    }
    ZipThrow(CZipException::cdirNotFound, m_pStorage->GetArchivePath());
}

std::uint64_t CZipCentralDir::ReadZip64End(std::uint64_t endPos)
{
    // The locator must sit directly before the end record; without room or without its signature,
    // the directory ends at the classic end record.
    if (endPos < kZip64LocatorSize)
        return endPos;
    CZipAbstractFile& file = m_pStorage->File();
    const std::uint64_t locatorPos = endPos - kZip64LocatorSize;
    char locator[kZip64LocatorSize];
    file.Seek(static_cast<std::int64_t>(locatorPos), CZipAbstractFile::begin);
    if (file.Read(locator, kZip64LocatorSize) != kZip64LocatorSize)
        Damaged(m_pStorage);
    if (Get32(locator) != kZip64LocatorSignature)
        return endPos;
    const std::uint64_t stated = Get64(locator + 8);
    char rec[kZip64EndSize];
    // A candidate position counts only when a whole ZIP64 end record fits before the locator and
    // starts with its signature; the read leaves the record in rec.
    auto recordAt = [&](std::uint64_t pos) {
        if (pos > locatorPos || locatorPos - pos < kZip64EndSize)
            return false;
        file.Seek(static_cast<std::int64_t>(pos), CZipAbstractFile::begin);
        return file.Read(rec, kZip64EndSize) == kZip64EndSize && Get32(rec) == kZip64EndSignature;
    };
    std::uint64_t recordPos = stated;
    if (!recordAt(recordPos)) {
        // Behind a stub the stated offset counts from the ZIP data; a record
        // without extensible data ends where the locator starts.
        recordPos = locatorPos >= kZip64EndSize ? locatorPos - kZip64EndSize : 0;
        // A stub only adds bytes in front, so the fallback position may not lie before the stated
        // one.
        if (recordPos < stated || !recordAt(recordPos))
            Damaged(m_pStorage);
    }
    const std::uint64_t rest = Get64(rec + 4);
    const std::uint32_t thisDisk = Get32(rec + 16);
    const std::uint32_t diskWithCD = Get32(rec + 20);
    // The stated length of the rest of the record must hold its fixed part and end before the
    // locator (12 bytes of signature and length come first); the disk numbers must fit 16 bits,
    // and the locator's disk must match the record's.
    if (rest < kZip64EndRestSize || rest > locatorPos - recordPos - 12 || thisDisk > kMarker16 || diskWithCD > kMarker16 ||
        Get32(locator + 4) != thisDisk)
        Damaged(m_pStorage);
    m_uThisDisk = static_cast<std::uint16_t>(thisDisk);
    m_uDiskWithCD = static_cast<std::uint16_t>(diskWithCD);
    // These replace the 16- and 32-bit values that LoadDirectory read from the classic end record.
    m_uDiskEntriesNo = Get64(rec + 24);
    m_uEntriesNumber = Get64(rec + 32);
    m_uSize = Get64(rec + 40);
    m_uOffset = Get64(rec + 48);
    // Found where the locator did not point: the record must still follow
    // the directory in the offsets the archive uses.
    if (recordPos != stated && (m_uSize > stated || stated - m_uSize != m_uOffset))
        Damaged(m_pStorage);
    // The returned position is where the directory must end.
    return recordPos;
}

void CZipCentralDir::LoadDirectory()
{
    // Steps run in order: end record, comment, ZIP64 record, span mode, bounds, then records; each
    // later step relies on values the earlier ones checked.
    const std::uint64_t endPos = FindEndRecord();
    m_uEndOffset = endPos;
    CZipAbstractFile& file = m_pStorage->File();
    file.Seek(static_cast<std::int64_t>(endPos), CZipAbstractFile::begin);
    char rec[kEndSize];
    if (file.Read(rec, kEndSize) != kEndSize)
        Damaged(m_pStorage);
    m_uEndSignature = Get32(rec);
    m_uThisDisk = Get16(rec + 4);
    m_uDiskWithCD = Get16(rec + 6);
    m_uDiskEntriesNo = Get16(rec + 8);
    m_uEntriesNumber = Get16(rec + 10);
    m_uSize = Get32(rec + 12);
    m_uOffset = Get32(rec + 16);
    const std::uint16_t commentLen = Get16(rec + 20);
    if (commentLen) {
        m_pszComment.Allocate(commentLen);
        if (file.Read(m_pszComment.GetBuffer(), commentLen) != commentLen)
            Damaged(m_pStorage);
    }
    // Where the directory must end: at the ZIP64 record when there is one.
    const std::uint64_t dirEnd = ReadZip64End(endPos);

    m_pStorage->DecideSpanMode(m_uThisDisk);
    const bool spanned = m_pStorage->SpanState() != 0;
    // Keeps the subtraction on the next line from wrapping.
    if (!spanned && (m_uOffset > dirEnd || m_uSize > dirEnd - m_uOffset))
        Damaged(m_pStorage);
    // Bytes in front of the ZIP data, such as a stub: with offset 1000, size 200 and the directory
    // ending at 1500, 300 bytes precede the data, and InFile adds them to every stated offset.
    m_uBytesBeforeZip = spanned ? 0 : dirEnd - m_uOffset - m_uSize;
    // A directory of zero bytes must hold zero entries, and the other way round.
    if ((m_uSize == 0) != (m_uEntriesNumber == 0))
        Damaged(m_pStorage);
    // Every record takes at least its fixed part: a count beyond that is
    // damage, and never sizes an allocation.
    if (m_uEntriesNumber > m_uSize / kCentralSize || m_uEntriesNumber > static_cast<std::uint64_t>(INT32_MAX))
        Damaged(m_pStorage);
    // On volumes, the directory cannot start on a disk after the one holding the end record.
    if (spanned && m_uDiskWithCD > m_uThisDisk)
        Damaged(m_pStorage);
    m_bOnDisk = true;
    m_pStorage->MoveToVolume(m_uDiskWithCD);

    const int count = static_cast<int>(m_uEntriesNumber);
    // Each record is checked by parsing it and kept as its bytes. Entries
    // come in the order of their data, as every writer puts them; any other
    // order is sorted once at the end.
    CZipFileHeader probe;
    std::pair<std::uint16_t, std::uint64_t> last{0, 0};
    bool ordered = true;
    auto keep = [&](const char* record, std::uint32_t size) {
        // Runs after probe has parsed the record, so probe's disk and offset are this record's.
        const std::pair<std::uint16_t, std::uint64_t> place{probe.m_uDiskStart, probe.m_uOffset};
        // Where the local header lies in the file must be a place: an offset
        // that wraps around with the bytes before the ZIP data would point
        // at other bytes (those before it, another entry's).
        if (!spanned)
            InFile(probe.m_uOffset);
        if (!m_slots.empty()) {
            // Two entries at the same local header are damage; only the previous record is
            // compared here, and the sort below catches duplicates that are not neighbours.
            if (place == last)
                Damaged(m_pStorage);
            ordered = ordered && last < place;
        }
        last = place;
        // kFromArchive marks the slot so that StoreDirectory writes it through the parsed header.
        m_slots.push_back(m_store.Append(record, size) | kFromArchive);
    };
    if (m_uSize != 0) {
        m_pStorage->File().Seek(static_cast<std::int64_t>(InFile(m_uOffset)), CZipAbstractFile::begin);
        if (!spanned) {
            // Read in large windows; every record is parsed from memory.
            std::string window;
            std::size_t pos = 0;
            std::uint64_t unread = m_uSize;
            for (int i = 0; i < count; ++i) {
                // The window is refilled whenever fewer bytes remain than the largest record can
                // take: consumed bytes are erased and up to 1 MiB more appended, so a record is
                // cut short only when the directory itself ends.
                if (window.size() - pos < kLargestCentralRecord && unread > 0) {
                    window.erase(0, pos);
                    pos = 0;
                    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(unread, kDirectoryWindow));
                    const std::size_t old = window.size();
                    window.resize(old + n);
                    m_pStorage->Read(window.data() + old, n, false);
                    unread -= n;
                }
                const std::uint32_t used =
                    probe.ParseCentralRecord(window.data() + pos, static_cast<std::uint32_t>(window.size() - pos));
                // Zero means the record was incomplete or malformed.
                if (used == 0)
                    Damaged(m_pStorage);
                keep(window.data() + pos, used);
                pos += used;
            }
            // After the stated count, every byte of the stated size must have been parsed:
            // leftovers in either direction mean count and size disagree.
            if (unread != 0 || pos != window.size())
                Damaged(m_pStorage);
        } else {
            std::string record;
            for (int i = 0; i < count; ++i) {
                // On volumes, records are read one at a time through the storage instead of in
                // windows.
                if (!probe.LoadCentralRecord(*m_pStorage, record))
                    Damaged(m_pStorage);
                keep(record.data(), static_cast<std::uint32_t>(record.size()));
            }
        }
    }
    if (!ordered) {
        // Each slot is paired with its local header's place and the pairs are stable-sorted, so
        // the slot order matches the order of the data.
        std::vector<std::pair<std::pair<std::uint16_t, std::uint64_t>, std::uint64_t>> places;
        places.reserve(m_slots.size());
        for (int i = 0; i < count; ++i) {
            const CZipFileHeader h = Header(i);
            places.push_back({{h.m_uDiskStart, h.m_uOffset}, m_slots[static_cast<std::size_t>(i)]});
        }
        std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < places.size(); ++i) {
            // Equal neighbours after sorting are duplicates that the check in keep missed because
            // they were not adjacent in the directory.
            if (i > 0 && places[i].first == places[i - 1].first)
                Damaged(m_pStorage);
            m_slots[i] = places[i].second;
        }
    }
    // A name index enabled before loading is rebuilt over the new entries.
    if (m_bFindFastEnabled)
        BuildNameIndex(m_bCaseSensitive);
}

std::uint64_t CZipCentralDir::EntrySpaceEnd(int index) const
{
    const std::uint16_t disk = Place(index).first;
    // Relies on slots sorted by place: the next entry on the same disk marks the end of this one's
    // space.
    if (index + 1 < GetCount()) {
        const auto next = Place(index + 1);
        if (next.first == disk)
            return next.second;
    }
    // Otherwise the entry may extend to the directory's start, or, when the directory is not on
    // this disk, to the end of the file, in offsets relative to the ZIP data.
    if (m_bOnDisk && m_uDiskWithCD == disk)
        return m_uOffset;
    return m_pStorage->File().GetLength() - m_uBytesBeforeZip;
}

std::uint64_t CZipCentralDir::InFile(std::uint64_t offset) const
{
    // Checked for every entry as the directory loads: the path is made only for the error.
    const std::optional<std::uint64_t> place = ZipCheckedMath::TrySum({offset, m_uBytesBeforeZip});
    // A sum past 64 bits is damage, never a wrapped small position; offset 100 with 300 bytes in
    // front gives 400.
    if (!place)
        Damaged(m_pStorage);
    return *place;
}

void CZipCentralDir::OpenEntry(int index)
{
    // The open entry works on its own copy, so later changes to the slots do not alter it.
    m_opened = Header(index);
    CZipFileHeader* h = &m_opened;
    m_pOpenedFile = h;
    // Buffered writes are flushed before the seek so that the read sees them.
    m_pStorage->Flush();
    m_pStorage->MoveToVolume(h->m_uDiskStart);
    m_pStorage->File().Seek(static_cast<std::int64_t>(InFile(h->m_uOffset)), CZipAbstractFile::begin);
    m_pLocalExtraField.Release();
    // Reads the local header, fills the local extra field and records whether it has ZIP64 sizes;
    // on failure the open state is cleared before raising, so no half-opened entry is left behind.
    if (!h->MatchLocalRecord(*m_pStorage, m_pLocalExtraField, m_bLocalZip64)) {
        m_pOpenedFile = nullptr;
        m_pLocalExtraField.Release();
        Damaged(m_pStorage);
    }
    // The stated data must end before the next entry (or the directory):
    // entries that share bytes are damage, and would let a small archive
    // unpack the same data many times over. Compared on checked values: a
    // start that wrapped around would pass as a small one.
    if (m_pStorage->SpanState() == 0) {
        const std::optional<std::uint64_t> start =
            ZipCheckedMath::TrySum({h->m_uOffset, kLocalSize, h->m_pszFileName.GetSize(), m_pLocalExtraField.GetSize()});
        const std::uint64_t spaceEnd = EntrySpaceEnd(index);
        if (!start || *start > spaceEnd || h->m_uComprSize > spaceEnd - *start) {
            m_pOpenedFile = nullptr;
            m_pLocalExtraField.Release();
            Damaged(m_pStorage);
        }
    }
}

void CZipCentralDir::CloseEntry(bool afterError)
{
    m_pLocalExtraField.Release();
    CZipFileHeader* h = m_pOpenedFile;
    m_pOpenedFile = nullptr;
    // Only a normally closed entry with a data descriptor reads anything; the file must stand
    // right after the compressed data.
    if (afterError || h == nullptr || !h->IsDataDescr())
        return;
    // 8-byte sizes follow a local header with ZIP64 sizes, and sizes that
    // do not fit in 4 bytes.
    const bool zip64 = m_bLocalZip64 || h->m_uComprSize >= kMarker32 || h->m_uUncomprSize >= kMarker32;
    const std::uint32_t size = (zip64 ? kZip64DescriptorSize : kDescriptorSize) - 4;  // without the signature
    char buf[kZip64DescriptorSize];
    // Whichever branch runs, buf ends up holding the descriptor without its signature, with the
    // CRC at its start.
    m_pStorage->Read(buf, 4, true);
    if (Get32(buf) == kDescriptorSignature)
        m_pStorage->Read(buf, size, true);
    else  // the signature is optional; those 4 bytes were the CRC
        m_pStorage->Read(buf + 4, size - 4, true);
    // Several writers give a ZIP64 local header a descriptor with 4-byte
    // sizes when the sizes fit them: either form is sound when it agrees
    // with the central directory.
    const bool narrowToo = m_bLocalZip64 && h->m_uComprSize < kMarker32 && h->m_uUncomprSize < kMarker32;
    if (!h->MatchDescriptor(buf, zip64) && !(narrowToo && h->MatchDescriptor(buf, false)))
        Damaged(m_pStorage);
}

CZipFileHeader* CZipCentralDir::AddEntry(const CZipFileHeader& header, int replaceIndex)
{
    // The new header replaces any previous pending one; the returned pointer stays valid until the
    // next AddEntry.
    m_pending = std::make_unique<CZipFileHeader>(header);
    CZipFileHeader* h = m_pending.get();
    m_bReplacing = false;
    int index;
    if (IsValidIndex(replaceIndex)) {
        // A replacement is written where the old entry's local header starts, as an absolute file
        // position.
        m_uReplaceWritePos = InFile(Header(replaceIndex).m_uOffset);
        m_bReplacing = true;
        // The old index is removed without shifting, as the same number is reused for the new
        // entry.
        if (m_bFindFastEnabled)
            RemoveFindFast(replaceIndex, false);
        m_slots[static_cast<std::size_t>(replaceIndex)] = kPending;
        index = replaceIndex;
    } else {
        m_slots.push_back(kPending);
        index = GetCount() - 1;
    }
    // The pending index is set before the name is inserted into the index.
    m_pendingIndex = index;
    if (m_bFindFastEnabled)
        InsertFindFast(h->GetFileName(), index);
    m_pOpenedFile = h;
    CZipAbstractFile& file = m_pStorage->File();
    if (m_bOnDisk) {
        // The new local data overwrites the old directory.
        m_pStorage->Flush();
        // Truncating at the directory's start lets the new data overwrite it; with m_bOnDisk
        // false, StoreDirectory writes the directory again.
        file.SetLength(InFile(m_uOffset));
        m_bOnDisk = false;
        file.SeekToEnd();
    }
    if (m_bReplacing) {
        m_pStorage->Flush();
        file.Seek(m_uReplaceWritePos, CZipAbstractFile::begin);
    } else if (m_pStorage->SpanState() == 0 && file.GetPosition() != file.GetLength()) {
        m_pStorage->Flush();
        file.SeekToEnd();
    }
    return h;
}

namespace {

// Writes `n` bytes at absolute position `pos` of the current volume: into the
// write buffer when they are still there, otherwise into the file.
void PatchAt(CZipStorage& storage, std::uint64_t pos, const char* data, std::uint32_t n)
{
    CZipAbstractFile& file = storage.File();
    const std::uint64_t bufferStart = file.GetPosition();
    // The file position is where the write buffer's contents begin: with 500 bytes buffered from
    // 4096, a 16-byte patch at 4200 goes into the buffer at 104. A range that is only partly
    // buffered is flushed first and written through the file.
    if (pos >= bufferStart && pos + n <= bufferStart + storage.m_uBytesInWriteBuffer) {
        std::memcpy(storage.WriteBufferData() + (pos - bufferStart), data, n);
        return;
    }
    storage.Flush();
    const std::uint64_t back = file.GetPosition();
    file.Seek(static_cast<std::int64_t>(pos), CZipAbstractFile::begin);
    file.Write(data, n);
    // The old position is restored so that further writes continue where they were.
    file.Seek(static_cast<std::int64_t>(back), CZipAbstractFile::begin);
}

}  // namespace

void CZipCentralDir::FinishEntry()
{
    CZipFileHeader* h = m_pOpenedFile;
    // Nothing is pending when no entry is open.
    if (h == nullptr)
        return;
    const bool spanned = m_pStorage->SpanState() != 0;
    auto patchLocal = [&]() {
        char crcSizes[kCrcSizesSize];
        h->PackCrcSizes(crcSizes);
        // The offset is still absolute at this point; it is made relative only below.
        PatchAt(*m_pStorage, h->m_uOffset + kLocalCrcOffset, crcSizes, kCrcSizesSize);
        if (h->HasZip64Sizes()) {
            char sizes[16];
            h->PackZip64Sizes(sizes);
            PatchAt(*m_pStorage, h->m_uOffset + h->LocalZip64SizesOffset(), sizes, sizeof sizes);
        }
    };
    // With a descriptor, the values follow the data; the local header is still patched for
    // encrypted entries outside volumes.
    if (h->IsDataDescr()) {
        char desc[kZip64DescriptorSize];
        h->PackDescriptor(desc);
        m_pStorage->Write(desc, h->DescriptorSize(), true);
        if (!spanned && h->IsEncrypted())
            patchLocal();
    } else {
        patchLocal();
    }
    if (m_bReplacing) {
        m_pStorage->Flush();
        m_bReplacing = false;
    }
    // While written, the offset was a file position; the record keeps it relative to the ZIP data.
    h->m_uOffset -= m_uBytesBeforeZip;
    // Finished: from now on the entry is its record.
    const std::string record = h->PackCentralRecord();
    // The slot now names the packed record instead of kPending.
    m_slots[static_cast<std::size_t>(m_pendingIndex)] =
        m_store.Append(record.data(), static_cast<std::uint32_t>(record.size()));
    m_pendingIndex = -1;
    m_pOpenedFile = nullptr;
}

namespace {

// Turns a spanned archive that fitted on its first volume into an ordinary
// one: no leading signature, no descriptors for unencrypted entries.
void ConvertToSingleVolume(CZipStorage& storage, CZipCentralDir& dir)
{
    storage.Flush();
    CZipAbstractFile& file = storage.File();
    const std::uint64_t length = file.GetLength();
    // The whole first volume is read into memory and written back in a new layout.
    std::string data(length, '\0');
    file.SeekToBegin();
    if (file.Read(data.data(), static_cast<std::uint32_t>(length)) != length)
        ZipThrow(CZipException::badZipFile, storage.GetArchivePath());
    std::string out;
    out.reserve(data.size());
    std::uint64_t removed = 4;  // the span signature
    const int count = dir.GetCount();
    // Each chunk runs from an entry's local header to the next entry's, or to the file's end, so
    // entries must be in file order.
    for (int i = 0; i < count; ++i) {
        CZipFileHeader h = dir.Header(i);
        const std::uint64_t start = h.m_uOffset;
        const std::uint64_t end = i + 1 < count ? dir.Header(i + 1).m_uOffset : length;
        // The first entry must start after the 4-byte span signature, and each chunk must hold at
        // least a local header.
        if (start < 4 || end < ZipCheckedMath::Sum({start, kLocalSize}, storage.GetArchivePath()) || end > length)
            ZipThrow(CZipException::badZipFile, storage.GetArchivePath());
        std::string chunk = data.substr(start, end - start);
        // An unencrypted entry loses its descriptor flag (at offset 6 of the local header) and its
        // trailing descriptor; the CRC and sizes go into the local header instead.
        if (!h.IsEncrypted() && h.IsDataDescr()) {
            h.m_uFlag = static_cast<std::uint16_t>(h.m_uFlag & ~CZipFileHeader::flagDataDescr);
            Put16(chunk.data() + 6, h.m_uFlag);
            if (chunk.size() < kLocalSize + kDescriptorSize)
                ZipThrow(CZipException::badZipFile, storage.GetArchivePath());
            chunk.resize(chunk.size() - kDescriptorSize);
            h.PackCrcSizes(chunk.data() + kLocalCrcOffset);
            // Offsets shift down by the bytes removed so far: with entries at 4 and 1000, the
            // first becomes 0 and the second 1000 - 4 - kDescriptorSize.
            h.m_uOffset = start - removed;
            removed += kDescriptorSize;
        } else {
            // Encrypted entries keep their descriptor, but the local header also gets the CRC and
            // sizes.
            h.PackCrcSizes(chunk.data() + kLocalCrcOffset);
            h.m_uOffset = start - removed;
        }
        dir.SetHeader(i, h);
        out += chunk;
    }
    file.SeekToBegin();
    if (!out.empty())
        file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
    file.SetLength(out.size());
    file.SeekToEnd();
    storage.m_uBytesWritten = static_cast<std::uint32_t>(out.size());
}

}  // namespace

void CZipCentralDir::StoreDirectory(CZipActionCallback* callback)
{
    // A directory already written after the data is not written again.
    if (m_bOnDisk)
        return;
    const int spanState = m_pStorage->SpanState();
    if (spanState == 0) {
        // Flushed first: a stop request drops only the directory's bytes.
        m_pStorage->Flush();
        m_pStorage->File().SeekToEnd();
    }
    m_uEntriesNumber = static_cast<std::uint64_t>(GetCount());
    m_uSize = 0;
    bool converted = false;
    // A spanned archive still on its first volume becomes an ordinary one when the free space,
    // together with the 4-byte signature and one descriptor for each unencrypted entry that
    // conversion removes, holds the directory.
    if (spanState == 1 && m_pStorage->m_iCurrentVolume == 0) {
        std::uint64_t gain = 4;
        for (int i = 0; i < GetCount(); ++i)
            if (!Header(i).IsEncrypted())
                gain += kDescriptorSize;
        const std::uint64_t need = GetDirectorySize(true);
        if (static_cast<std::uint64_t>(m_pStorage->GetFreeInVolume()) + gain >= need) {
            ConvertToSingleVolume(*m_pStorage, *this);
            converted = true;
        }
    }
    const bool spannedLayout = spanState != 0 && !converted;
    m_uDiskEntriesNo = 0;
    m_uDiskWithCD = static_cast<std::uint16_t>(m_pStorage->m_iCurrentVolume);
    // m_uOffset is stored relative to the ZIP data; dirStart is the absolute position that a stop
    // cuts back to.
    m_uOffset = m_pStorage->GetPosition() - m_uBytesBeforeZip;
    const std::uint64_t dirStart = m_pStorage->GetPosition();
    if (callback) {
        callback->Begin(std::string(), std::string());
        callback->SetWorkTotal(static_cast<std::uint64_t>(GetCount()));
    }
    int volume = m_pStorage->m_iCurrentVolume;
    for (int i = 0; i < GetCount(); ++i) {
        const std::uint64_t slot = m_slots[static_cast<std::size_t>(i)];
        // Records from the archive and the pending one are written through their header; records
        // packed here are copied byte for byte.
        if (slot == kPending || (slot & kFromArchive) != 0) {
            m_uSize += Header(i).StoreCentralRecord(*m_pStorage);
        } else {
            const char* record = m_store.At(slot);
            const std::uint32_t size = CZipRecordStore::RecordSize(record);
            m_pStorage->Write(record, size, true);
            m_uSize += size;
        }
        // A record that started a new volume counts as its first; when it is the first record, the
        // directory is taken to start at offset 0 of that volume.
        if (m_pStorage->m_iCurrentVolume != volume) {
            volume = m_pStorage->m_iCurrentVolume;
            m_uDiskEntriesNo = 1;
            if (i == 0) {
                m_uDiskWithCD = static_cast<std::uint16_t>(volume);
                m_uOffset = 0;
            }
        } else {
            ++m_uDiskEntriesNo;
        }
        // The callback is asked once per 256 records, starting with the first.
        if (callback && i % 256 == 0 && !callback->Callback(256)) {
            // Without volumes, buffered directory bytes are discarded and the file cut back to
            // where the directory began; written volumes cannot be taken back, so those only stop.
            if (!spannedLayout) {
                if (converted)
                    m_pStorage->Flush();
                else
                    m_pStorage->DropBuffer();
                m_pStorage->Flush();
                m_pStorage->File().SetLength(dirStart);
                m_pStorage->File().SeekToEnd();
                ZipThrow(CZipException::abortedSafely, m_pStorage->GetArchivePath());
            }
            ZipThrow(CZipException::abortedAction, m_pStorage->GetArchivePath());
        }
    }
    if (callback)
        callback->Finish();

    m_uThisDisk = static_cast<std::uint16_t>(m_pStorage->m_iCurrentVolume);
    // The ZIP64 record's position is given relative to the ZIP data.
    std::string rec = BuildEndRecords(m_pStorage->GetPosition() - m_uBytesBeforeZip);
    m_pStorage->Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    if (m_pStorage->m_iCurrentVolume != m_uThisDisk) {
        // The record moved to a fresh volume: it must name that volume.
        m_uThisDisk = static_cast<std::uint16_t>(m_pStorage->m_iCurrentVolume);
        if (GetCount() == 0) {
            m_uDiskWithCD = m_uThisDisk;
            m_uOffset = 0;
        } else {
            m_uDiskEntriesNo = 0;
        }
        // The misplaced end records are taken back from the write buffer, or the new volume is
        // emptied, and then written again with the corrected disk numbers.
        if (m_pStorage->m_uBytesInWriteBuffer >= rec.size()) {
            m_pStorage->m_uBytesInWriteBuffer -= static_cast<std::uint32_t>(rec.size());
        } else {
            m_pStorage->Flush();
            m_pStorage->File().SetLength(0);
            m_pStorage->File().SeekToBegin();
            m_pStorage->m_uBytesWritten = 0;
        }
        rec = BuildEndRecords(0);
        m_pStorage->Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    }
    // A converted archive must have stayed on its first volume.
    if (converted && m_pStorage->m_iCurrentVolume != 0)
        ZipThrow(CZipException::badZipFile, m_pStorage->GetArchivePath());
    m_bOnDisk = true;
}

bool CZipCentralDir::NeedsZip64End() const
{
    if (m_pStorage->SpanState() != 0)
        return false;
    // A value equal to its marker already needs ZIP64, since the marker itself means that the
    // value is in the ZIP64 record; 65535 entries therefore need it.
    return m_bForceZip64 || m_uEntriesNumber >= kMarker16 || m_uSize >= kMarker32 || m_uOffset >= kMarker32;
}

std::string CZipCentralDir::BuildEndRecords(std::uint64_t zip64Position) const
{
    std::string out;
    if (NeedsZip64End()) {
        // Volumes never get here: this disk and the directory's disk are 0.
        char rec[kZip64EndSize + kZip64LocatorSize] = {};
        char* p = rec;
        Put32(p, kZip64EndSignature);
        Put64(p + 4, kZip64EndRestSize);
        // The host byte of the first entry's version-made-by is reused, or Unix when there are no
        // entries.
        const std::uint16_t host = GetCount() > 0 ? Header(0).m_uVersionMadeBy & 0xFF00 : CZipFileHeader::sysUnix << 8;
        Put16(p + 12, static_cast<std::uint16_t>(host | kVersionZip64));
        Put16(p + 14, kVersionZip64);
        Put32(p + 16, m_uThisDisk);
        Put32(p + 20, m_uDiskWithCD);
        Put64(p + 24, m_uDiskEntriesNo);
        Put64(p + 32, m_uEntriesNumber);
        Put64(p + 40, m_uSize);
        Put64(p + 48, m_uOffset);
        p += kZip64EndSize;
        Put32(p, kZip64LocatorSignature);
        Put32(p + 4, m_uThisDisk);
        Put64(p + 8, zip64Position);
        // The total number of disks is one more than the number of the last disk.
        Put32(p + 16, 1u + m_uThisDisk);
        out.assign(rec, sizeof rec);
    }
    // Values that do not fit hold the marker; the ZIP64 record has them.
    std::string rec(kEndSize, '\0');
    char* p = rec.data();
    Put32(p, kEndSignature);
    Put16(p + 4, m_uThisDisk);
    Put16(p + 6, m_uDiskWithCD);
    // Each field is clamped to its marker, so a value too big for the classic record reads as the
    // marker.
    Put16(p + 8, static_cast<std::uint16_t>(std::min<std::uint64_t>(m_uDiskEntriesNo, kMarker16)));
    Put16(p + 10, static_cast<std::uint16_t>(std::min<std::uint64_t>(m_uEntriesNumber, kMarker16)));
    Put32(p + 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_uSize, kMarker32)));
    Put32(p + 16, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_uOffset, kMarker32)));
    Put16(p + 20, static_cast<std::uint16_t>(m_pszComment.GetSize()));
    out += rec;
    if (m_pszComment.GetSize())
        out.append(m_pszComment.GetBuffer(), m_pszComment.GetSize());
    return out;
}

void CZipCentralDir::RemoveEntry(int index, bool shiftIndexes)
{
    // An invalid index raises out_of_range rather than badZipFile.
    if (!IsValidIndex(index))
        throw std::out_of_range("entry index");
    if (m_bFindFastEnabled)
        RemoveFindFast(index, shiftIndexes);
    // Removing the pending entry also closes it when open; a pending entry after the removed one
    // moves down one place.
    if (IsPending(index)) {
        if (m_pOpenedFile == m_pending.get())
            m_pOpenedFile = nullptr;
        m_pendingIndex = -1;
    } else if (m_pendingIndex > index) {
        --m_pendingIndex;
    }
    m_slots.erase(m_slots.begin() + index);
}

void CZipCentralDir::RemoveLastEntry()
{
    if (GetCount() == 0)
        return;
    const int last = GetCount() - 1;
    // An entry still being written keeps its absolute offset.
    const bool writing = IsPending(last) && m_pOpenedFile == m_pending.get();
    const std::uint64_t offset = Header(last).m_uOffset;
    const std::uint64_t cut = writing ? offset : InFile(offset);
    RemoveEntry(last, true);
    m_pStorage->Flush();
    // Truncation at the entry's local header also drops any directory written after it, so
    // m_bOnDisk is cleared.
    m_pStorage->File().SetLength(cut);
    m_pStorage->File().SeekToEnd();
    m_bOnDisk = false;
}

int CZipCentralDir::CompareNames(const std::string& a, const std::string& b, bool caseSensitive) const
{
    return caseSensitive ? a.compare(b) : ::strcasecmp(a.c_str(), b.c_str());
}

bool CZipCentralDir::NameLess(const std::string& a, const std::string& b) const
{
    return CompareNames(a, b, m_bCaseSensitive) < 0;
}

void CZipCentralDir::InsertFindFast(const std::string& name, int index)
{
    // upper_bound places a new name after any equal ones, so duplicates keep the order in which
    // they were inserted.
    auto it = std::upper_bound(m_findArray.begin(), m_findArray.end(), name,
                               [this](const std::string& n, int f) { return NameLess(n, EntryName(f)); });
    m_findArray.insert(it, index);
}

void CZipCentralDir::RemoveFindFast(int index, bool shiftIndexes)
{
    m_findArray.erase(std::remove(m_findArray.begin(), m_findArray.end(), index), m_findArray.end());
    // Shifting makes the remaining numbers match the slots after an erase; a replacement keeps its
    // number, so it does not shift.
    if (shiftIndexes)
        for (int& f : m_findArray)
            if (f > index)
                --f;
}

void CZipCentralDir::BuildNameIndex(bool caseSensitive)
{
    m_findArray.clear();
    m_bCaseSensitive = caseSensitive;
    // Each name is made once for the sort, then only the order is kept.
    std::vector<std::pair<std::string, int>> names;
    names.reserve(Slots().size());
    for (int i = 0; i < GetCount(); ++i)
        names.emplace_back(EntryName(i), i);
    // The stable sort keeps equal names in the order of their entry numbers.
    std::stable_sort(names.begin(), names.end(),
                     [this](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
    m_findArray.reserve(names.size());
    for (const auto& n : names)
        m_findArray.push_back(n.second);
}

int CZipCentralDir::FindEntry(const std::string& name, bool caseSensitive, bool sporadic, bool nameOnly)
{
    // The first lookup enables the index and builds it.
    if (!m_bFindFastEnabled) {
        m_bFindFastEnabled = true;
        BuildNameIndex(sporadic ? !caseSensitive : caseSensitive);
    }
    // Base names are not ordered in the index, so they are searched linearly under the index's own
    // case rule: "dir/sub/" is compared as "sub", and the first match in name order is returned.
    if (nameOnly) {
        for (const int f : m_findArray) {
            std::string full = EntryName(f);
            while (!full.empty() && full.back() == '/')
                full.pop_back();
            const std::size_t slash = full.rfind('/');
            const std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
            if (CompareNames(name, base, m_bCaseSensitive) == 0)
                return f;
        }
        return -1;
    }
    if (caseSensitive != m_bCaseSensitive) {
        // A sporadic lookup with the other case rule scans linearly and leaves the index as it is;
        // otherwise the index is rebuilt under the new rule.
        if (sporadic) {
            for (const int f : m_findArray)
                if (CompareNames(name, EntryName(f), caseSensitive) == 0)
                    return f;
            return -1;
        }
        BuildNameIndex(caseSensitive);
    }
    // lower_bound finds the first of the equal names, which is then checked for an exact match
    // under the index's rule.
    auto it = std::lower_bound(m_findArray.begin(), m_findArray.end(), name,
                               [this](int f, const std::string& n) { return NameLess(EntryName(f), n); });
    if (it != m_findArray.end() && CompareNames(EntryName(*it), name, m_bCaseSensitive) == 0)
        return *it;
    return -1;
}
