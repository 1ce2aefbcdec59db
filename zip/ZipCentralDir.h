#pragma once
// The central directory: locating, reading, sorting, indexing and writing
// the entry records and the end record.
#include <cstdint>
#include <memory>
#include <string>

#include "zip/ZipCallback.h"
#include "zip/ZipCollections.h"
#include "zip/ZipFileHeader.h"

class CZipStorage;

class CZipCentralDir {
public:
    static constexpr std::uint32_t kEndSignature = ZipRecords::kEndSignature;

    struct CZipFindFast {
        CZipFileHeader* m_pHeader = nullptr;
        int m_uIndex = 0;
    };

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

    int GetCount() const { return static_cast<int>(Entries().size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    CZipFileHeader* operator[](int index) { return Entries()[static_cast<std::size_t>(index)].get(); }
    const CZipFileHeader* operator[](int index) const { return Entries()[static_cast<std::size_t>(index)].get(); }
    // Where the entry's space ends: the next local header, the directory or
    // the end of the written data. Offsets are relative to the ZIP data.
    std::uint64_t EntrySpaceEnd(int index) const;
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

    CZipArray<std::unique_ptr<CZipFileHeader>> m_headers;
    CZipArray<CZipFindFast> m_findArray;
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
    const CZipArray<std::unique_ptr<CZipFileHeader>>& Entries() const
    {
        return m_pShared ? m_pShared->m_headers : m_headers;
    }
    const CZipCentralDir* m_pShared = nullptr;  // the directory whose entries this one reads
    // Reads the ZIP64 end record that the locator before the end record at
    // `endPos` points to, when there is one; returns where the directory's
    // end records start.
    std::uint64_t ReadZip64End(std::uint64_t endPos);
    std::string BuildEndRecords(std::uint64_t zip64Position) const;
    bool NeedsZip64End() const;
    bool NameLess(const std::string& a, const std::string& b) const;
    int CompareNames(const std::string& a, const std::string& b, bool caseSensitive) const;
    void InsertFindFast(CZipFileHeader* header, int index);
    std::uint64_t m_uReplaceWritePos = 0;
    bool m_bReplacing = false;
};
