#pragma once
// The central directory: locating, reading, sorting, indexing and writing
// the entry records and the end record.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "zip/ZipCallback.h"
#include "zip/ZipCollections.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipRecordStore.h"

class CZipStorage;

class CZipCentralDir {
public:
    static constexpr std::uint32_t kEndSignature = ZipRecords::kEndSignature;

    CZipCentralDir() = default;
    ~CZipCentralDir() = default;
    CZipCentralDir(const CZipCentralDir&) = delete;
    CZipCentralDir& operator=(const CZipCentralDir&) = delete;

    void Init(CZipStorage* storage) { m_pStorage = storage; }
    void Reset();
    void LoadDirectory();
    void OpenEntry(int index);
    void CloseEntry(bool afterError);
    CZipFileHeader* AddEntry(const CZipFileHeader& header, int replaceIndex);
    void FinishEntry();
    void StoreDirectory(CZipActionCallback* callback);
    void RemoveEntry(int index, bool shiftIndexes = true);
    void RemoveLastEntry();
    int FindEntry(const std::string& name, bool caseSensitive, bool sporadic = true, bool nameOnly = false);
    void BuildNameIndex(bool caseSensitive);
    void Drop(bool all);
    std::uint64_t GetDirectorySize(bool withHeaders) const;

    // Reads through the entries of `source` (open read-only on one file)
    // instead of a parsed copy of its own: many readers of one archive hold
    // its directory once. `source` must stay open and unchanged while this
    // directory uses it; concurrent readers only ever read the entries.
    void ShareFrom(const CZipCentralDir& source);

    int GetCount() const { return static_cast<int>(Slots().size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    // The entry's header, made from its record (the entry being written:
    // its header as it stands). Each caller gets its own copy, so readers
    // sharing one directory never share a header.
    CZipFileHeader Header(int index) const;
    // The program-form name of the entry.
    std::string EntryName(int index) const { return Header(index).GetFileName(); }
    // Describes a finished entry anew (its record is made again).
    void SetHeader(int index, const CZipFileHeader& header);
    // The entry is the one being written, not finished yet.
    bool IsPending(int index) const { return IsValidIndex(index) && Slots()[static_cast<std::size_t>(index)] == kPending; }
    // Where the entry's space ends: the next local header, the directory or
    // the end of the written data. Offsets are relative to the ZIP data.
    std::uint64_t EntrySpaceEnd(int index) const;
    // Where `offset` (relative to the ZIP data) lies in the file: damage
    // when it and the bytes before the ZIP data pass 64 bits together.
    std::uint64_t InFile(std::uint64_t offset) const;
    std::uint64_t FindEndRecord();

    // End record values (from the ZIP64 record when the archive has one).
    std::uint32_t m_uEndSignature = 0;
    std::uint16_t m_uThisDisk = 0;
    std::uint16_t m_uDiskWithCD = 0;
    std::uint64_t m_uDiskEntriesNo = 0;
    std::uint64_t m_uEntriesNumber = 0;
    std::uint64_t m_uSize = 0;
    std::uint64_t m_uOffset = 0;
    CZipAutoBuffer m_pszComment;

    // Entry indexes in name order.
    CZipArray<int> m_findArray;
    // The header of the entry opened for reading or being written.
    CZipFileHeader* m_pOpenedFile = nullptr;
    CZipAutoBuffer m_pLocalExtraField;
    bool m_bLocalZip64 = false;  // the entry opened for reading has ZIP64 sizes in its local header
    std::uint64_t m_uEndOffset = 0;
    std::uint64_t m_uBytesBeforeZip = 0;
    CZipStorage* m_pStorage = nullptr;
    std::uint32_t m_iBufferSize = 32768;
    bool m_bConvertAfterOpen = true;
    bool m_bFindFastEnabled = false;
    bool m_bCaseSensitive = true;
    bool m_bOnDisk = false;
    // Writes the ZIP64 records even when nothing needs them (not for volumes).
    bool m_bForceZip64 = false;

private:
    // Per entry, where its record lies in the store, or kPending. Records
    // read from the archive carry kFromArchive: a rewritten directory writes
    // them from their parsed header; records made here are written as they are.
    static constexpr std::uint64_t kPending = ~std::uint64_t{0};
    static constexpr std::uint64_t kFromArchive = std::uint64_t{1} << 62;
    using SlotList = std::deque<std::uint64_t>;
    const SlotList& Slots() const { return m_pShared ? m_pShared->m_slots : m_slots; }
    const CZipRecordStore& Store() const { return m_pShared ? m_pShared->m_store : m_store; }
    const char* Record(int index) const;
    // The entry's disk and offset, without making its header when the record has them.
    std::pair<std::uint16_t, std::uint64_t> Place(int index) const;
    void ClearEntries();
    SlotList m_slots;
    CZipRecordStore m_store;
    // The entry being written: its header lives until the next one starts,
    // so the writer may still read it once it is finished.
    std::unique_ptr<CZipFileHeader> m_pending;
    int m_pendingIndex = -1;
    CZipFileHeader m_opened;  // a copy of the entry opened for reading
    const CZipCentralDir* m_pShared = nullptr;  // the directory whose entries this one reads
    // Reads the ZIP64 end record that the locator before the end record at
    // `endPos` points to, when there is one; returns where the directory's
    // end records start.
    std::uint64_t ReadZip64End(std::uint64_t endPos);
    std::string BuildEndRecords(std::uint64_t zip64Position) const;
    bool NeedsZip64End() const;
    bool NameLess(const std::string& a, const std::string& b) const;
    int CompareNames(const std::string& a, const std::string& b, bool caseSensitive) const;
    void InsertFindFast(const std::string& name, int index);
    void RemoveFindFast(int index, bool shiftIndexes);
    std::uint64_t m_uReplaceWritePos = 0;
    bool m_bReplacing = false;
};
