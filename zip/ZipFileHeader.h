#pragma once
// One entry: its in-memory description and the reader/writer of its local
// and central records. A name is kept once, as the bytes stored in the
// archive (so a rewritten directory matches the local headers exactly); the
// program form (UTF-8, '/' separators) is made from them when asked, by the
// rule noted when they were read. An archive of a million entries holds a
// million of these: no vtable, nothing kept twice.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "zip/ZipOwnerField.h"

#include "zip/ZipAutoBuffer.h"
#include "zip/ZipRecords.h"

class CZipStorage;
struct stat;

class CZipFileHeader {
public:
    enum : int { sysDos = 0, sysUnix = 3, sysOS2 = 6, sysMac = 7, sysWinNT = 10 };
    enum : std::uint32_t {
        attrReadOnly = 0x01,
        attrHidden = 0x02,
        attrFolder = 0x10,
        attrArchive = 0x20,
        defaultFolderAttr = 0x41FF0010u,
        defaultFileAttr = 0x81A40020u,
    };
    enum : std::uint16_t { flagEncrypted = 0x0001, flagDataDescr = 0x0008, flagUtf8 = 0x0800 };
    static constexpr std::uint32_t kLocalSignature = ZipRecords::kLocalSignature;
    static constexpr std::uint32_t kCentralSignature = ZipRecords::kCentralSignature;
    static constexpr std::uint32_t kDescriptorSignature = ZipRecords::kDescriptorSignature;

    CZipFileHeader() = default;
    ~CZipFileHeader() = default;
    CZipFileHeader(const CZipFileHeader&) = default;
    CZipFileHeader& operator=(const CZipFileHeader&) = default;
    CZipFileHeader(CZipFileHeader&&) noexcept = default;
    CZipFileHeader& operator=(CZipFileHeader&&) noexcept = default;

    // Records. Load/Match throw nothing themselves beyond the storage's 101.
    // Reads one central record at the storage's position; `record` gets its bytes.
    bool LoadCentralRecord(CZipStorage& storage, std::string& record);
    // Parses one central record from memory; returns the bytes used, 0 when
    // the record is malformed or does not fit in `size`.
    std::uint32_t ParseCentralRecord(const char* data, std::uint32_t size);
    // Reads the local header at the storage's position, its name and its
    // extra field (into `localExtra`) and compares it with this central
    // header. `localZip64` tells whether the local header has ZIP64 sizes.
    bool MatchLocalRecord(CZipStorage& storage, CZipAutoBuffer& localExtra, bool& localZip64) const;
    void StoreLocalRecord(CZipStorage& storage);
    std::uint32_t StoreCentralRecord(CZipStorage& storage) const;
    // The central record's bytes, as StoreCentralRecord writes them.
    std::string PackCentralRecord() const;
    // The 12 bytes CRC, compressed and uncompressed size of the local header
    // (markers when the sizes are in the ZIP64 field).
    void PackCrcSizes(char* out) const;
    // The ZIP64 field's sizes in the local header: where they lie, counted
    // from the local header's start, and their 16 bytes.
    std::uint32_t LocalZip64SizesOffset() const;
    void PackZip64Sizes(char* out) const;
    // The data descriptor (with its signature): 16 bytes, or 24 with ZIP64 sizes.
    std::uint32_t DescriptorSize() const;
    void PackDescriptor(char* out) const;
    // Compares a descriptor without its signature with this header.
    bool MatchDescriptor(const char* in, bool zip64) const;
    bool PrepareForAdd(int level, bool spanned, bool encrypted);

    // Names in program form (UTF-8, '/').
    std::string GetFileName() const;
    // Sets the program-form name; the stored form is UTF-8 with '/' and the
    // UTF-8 flag when the name is not plain ASCII.
    void SetFileName(const std::string& name);
    // Sets the stored bytes as read from an archive and derives the program form.
    void SetRawFileName(const std::string& raw);
    std::string GetRawFileName() const { return m_pszFileName.ToString(); }
    std::string GetComment() const { return m_pszComment.ToString(); }
    void SetComment(const std::string& comment) { m_pszComment.Assign(comment.data(), static_cast<std::uint32_t>(comment.size())); }

    std::time_t GetTime() const;
    void SetTime(std::time_t t);
    std::time_t GetModTime() const { return GetTime(); }
    void SetModTime(std::time_t t) { SetTime(t); }
    // Keeps what lstat said beside the DOS time: the times exactly (NTFS
    // field and extended timestamp) and the owner (Unix owner field).
    void SetUnixMetadata(const struct stat& st);
    // The modification time: from the exact fields when the entry has
    // them, else the DOS time.
    timespec GetModTimeSpec() const;
    std::optional<ZipOwnerField::Owner> GetOwner() const;

    int GetSystemCompatibility() const { return m_uVersionMadeBy >> 8; }
    void SetSystemCompatibility(int system) { m_uVersionMadeBy = static_cast<std::uint16_t>((m_uVersionMadeBy & 0xFF) | (system << 8)); }
    static bool IsSupportedSystem(int system) { return system == 0 || system == 3 || system == 6 || system == 7 || system == 10; }

    // Attributes in the program's form: the DOS bits in the low 16 bits and,
    // when known, the Unix mode in the high 16 bits.
    std::uint32_t GetNativeAttributes() const;
    void SetNativeAttributes(std::uint32_t attributes);
    static std::uint32_t ConvertAttributes(std::uint32_t value, int fromSystem, int toSystem);
    // The program form of a file's attributes from its Unix mode.
    static std::uint32_t AttributesFromMode(std::uint32_t mode);

    bool IsFolder() const { return (GetNativeAttributes() & attrFolder) != 0; }
    bool IsSymlink() const;
    bool IsEncrypted() const { return (m_uFlag & flagEncrypted) != 0; }
    bool IsDataDescr() const { return (m_uFlag & flagDataDescr) != 0; }
    // Compressed size without what the encryption adds.
    std::uint64_t GetEffComprSize() const
    {
        const std::uint32_t overhead = GetEncryptionOverhead();
        return m_uComprSize >= overhead ? m_uComprSize - overhead : m_uComprSize;
    }
    std::uint32_t GetEncryptionOverhead() const;

    // WinZip AES entries: the records say method 99 and carry the 0x9901
    // extra field; in memory m_uMethod is the actual compression method.
    static constexpr std::uint16_t kAesMethod = 99;
    static constexpr std::uint16_t kAesExtraId = 0x9901;
    static constexpr std::uint32_t kAesExtraSize = 11;  // tag, size and 7 bytes
    bool IsAes() const { return m_uAesVersion != 0; }
    // Makes the entry AE-2 with the given strength (1..3).
    void SetAes(int strength);
    std::uint16_t GetStoredMethod() const { return IsAes() ? kAesMethod : m_uMethod; }
    // The sizes need the ZIP64 field: reserved when the entry was started, or too large for 32 bits.
    bool HasZip64Sizes() const
    {
        return m_bZip64 || m_uComprSize >= ZipRecords::kMarker32 || m_uUncomprSize >= ZipRecords::kMarker32;
    }
    bool HasZip64Offset() const { return m_uOffset >= ZipRecords::kMarker32; }

    std::uint32_t GetLocalSize() const;
    std::uint32_t GetCentralSize() const;

    std::uint32_t m_uSignature = 0;
    std::uint16_t m_uVersionMadeBy = 0;
    std::uint16_t m_uVersionNeeded = 0;
    std::uint16_t m_uFlag = 0;
    std::uint16_t m_uMethod = 8;
    std::uint16_t m_uModTime = 0;
    std::uint16_t m_uModDate = 0;
    std::uint32_t m_uCrc32 = 0;
    std::uint64_t m_uComprSize = 0;
    std::uint64_t m_uUncomprSize = 0;
    std::uint16_t m_uDiskStart = 0;
    std::uint16_t m_uInternalAttr = 0;
    std::uint32_t m_uExternalAttr = 0;
    std::uint64_t m_uOffset = 0;
    // Extra blocks other than ZIP64's, which is made from the values above
    // whenever a record is written.
    CZipAutoBuffer m_pExtraField;
    CZipAutoBuffer m_pszFileName;
    CZipAutoBuffer m_pszComment;

    // The local header carries the ZIP64 sizes (and the descriptor 8-byte
    // sizes): chosen before the data is written, or read from the directory.
    bool m_bZip64 = false;

    std::uint16_t m_uAesVersion = 0;  // 1 or 2 for WinZip AES entries, else 0
    std::uint8_t m_uAesStrength = 0;

private:
    std::string CentralZip64Block() const;
    // The 0x9901 block of an AES entry (empty otherwise).
    std::string AesBlock() const;
    // Moves a valid 0x9901 field of a method-99 entry into the members.
    void TakeAesField();
    // How the program form comes from the stored bytes.
    enum : std::uint8_t { nameCp437 = 1, nameBackslashes = 2 };
    std::uint8_t m_nameForm = 0;
};
