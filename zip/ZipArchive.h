#pragma once
// One ZIP archive: create or open it, add files, folders and symbolic links,
// extract or test entries, write the directory. Deflate, the traditional
// PKWARE encryption and WinZip AES (SetEncryptionMethod, both through
// CZipCryptograph); sized volumes, replacing and copying entries with
// tervax_zip_extras linked (zip/ZipExtras.h). ZIP64 forms are written only where an
// entry or the archive needs them (4 GiB and more, 65535 entries and more),
// so smaller archives keep the classic layout; they are read from any
// writer. Sized volumes keep the classic limits: an add they cannot hold is
// refused (118, 119) before anything is written.
//
// State errors (closed archive, entry open, bad index) give false. Damage,
// password, CRC, stop requests, volume and codec failures throw CZipException;
// file-system failures throw CZipFileException with a cause from errno.
//
// Packing a tree: OpenArchive(path, zipCreate), SetBasePath, SetArchivePassword,
// AddFile for each item (folders before their contents; links are stored as
// links, pipes/sockets/devices refused with 120, a file that changes while
// read with 121), CloseArchive, SyncArchive is not needed after close: fsync
// the closed file instead. Verifying: OpenArchive(path, zipOpenReadOnly),
// SetArchivePassword, TestEntry(i) for every entry. Adding many entries and
// closing once is linear; FlushArchive rewrites the whole directory.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "platform/UniqueFd.h"
#include "zip/ZipAddRequest.h"
#include "zip/ZipAesCryptograph.h"
#include "zip/ZipAesKeyCache.h"
#include "zip/ZipAutoBuffer.h"
#include "zip/ZipBlockDeflater.h"
#include "zip/ZipCallback.h"
#include "zip/ZipCentralDir.h"
#include "zip/ZipCodec.h"
#include "zip/ZipCollections.h"
#include "zip/ZipEarlyCheck.h"
#include "zip/ZipException.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipKeyCheckpoints.h"
#include "zip/ZipPreparedFiles.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipDecryptedBatch.h"
#include "zip/ZipReadAhead.h"
#include "zip/ZipStorage.h"
#include "zip/ZipStreamInterleaver.h"
#include "zip/ZipTraditionalCryptograph.h"

class CZipArchive {
public:
    enum OpenMode { zipOpen = 0, zipOpenReadOnly = 1, zipCreate = 2, zipCreateSpan = 3 };

    enum CallbackType : int {
        cbNone = 0,
        cbAdd = 1,
        cbAddTmp = 2,
        cbAddStore = 4,
        cbExtract = 8,
        cbDeleteCnt = 16,
        cbDelete = 32,
        cbTest = 64,
        cbSave = 128,
        cbGetFromArchive = 256,
        cbRename = 512,
        cbReplace = 1024,
        cbAll = 2047,
    };

    enum SmartFlags : int {
        zipsmLazy = 0,
        zipsmCPassDir = 0x01,      // folders without encryption
        zipsmCPFile0 = 0x02,       // empty files without encryption
        zipsmNotCompSmall = 0x04,  // store files below 5 bytes
        zipsmCheckForEff = 0x08,   // re-add stored when compression does not pay
        zipsmMemoryFlag = 0x10,    // with 0x08: temporary archive in memory
        zipsmSafeSmart = 0x07,
        zipsmSmartest = 0x0F,
        zipsmInternal01 = 0xF000,  // internal: the stored re-add
    };

    enum CloseMode { afNoException = 0, afAfterException = 1, afWriteDir = 2 };

    // How entries written from now on are encrypted when a password is set.
    // Reading takes each entry's own method.
    enum EncryptionMethod : int { encStandard = 0, encWinZipAes256 = 3 };

    // Stream state of the entry being read or written. The buffer and the
    // codec states live as long as the archive object: entries reset them.
    class CZipInternalInfo {
    public:
        virtual ~CZipInternalInfo() = default;
        void Init() { m_pBuffer.Allocate(m_iBufferSize); }
        void ReleaseBuf() { m_pBuffer.Release(); }

        const unsigned char* m_pNextIn = nullptr;  // while reading: data not yet inflated
        std::uint32_t m_uAvailIn = 0;
        std::uint64_t m_uTotalIn = 0;   // while writing: bytes taken, bytes written
        std::uint64_t m_uTotalOut = 0;
        std::uint64_t m_uUncomprLeft = 0;
        std::uint64_t m_uComprLeft = 0;  // while writing: bytes waiting in the buffer
        std::uint32_t m_uCrc32 = 0;
        std::uint32_t m_iBufferSize = 65536;
        CZipAutoBuffer m_pBuffer;
        std::unique_ptr<IZipInflater> m_inflater;
        std::unique_ptr<CZipBlockDeflater> m_deflater;
        bool m_bPrecompressed = false;  // the entry's data came deflated, with this CRC
        std::uint32_t m_uPrecompressedCrc = 0;
    };

    using CZipClbckStrg = CZipMap<CallbackType, CZipActionCallback*>;

    CZipArchive();
    virtual ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // Only while closed; values below 1024 become 1024.
    void SetBufferSizes(std::uint32_t writeBuffer = 65536, std::uint32_t dataBuffer = 65536, std::uint32_t searchBuffer = 32768);

    // Throws CZipFileException when the file cannot be opened or created and
    // CZipException when it is not a readable archive. False when not closed.
    bool OpenArchive(const std::string& path, int mode = zipOpen, std::uint32_t volumeSize = 0);
    // The memory file must outlive the archive's open state.
    bool OpenArchive(CZipMemFile& memFile, int mode = zipOpen);
    // Opens the file `source` has open (read-only, one file on disk) for
    // reading, with its own position and state but reading through
    // `source`'s entries instead of parsing the directory again: readers of
    // one archive side by side hold its directory once. `source` must stay
    // open, and add nothing, while this one is open. False when `source` is
    // not such an archive; CZipException badZipFile when the path no longer
    // leads to the file `source` read.
    bool OpenArchiveSharing(const CZipArchive& source);
    // Whether OpenArchiveSharing can read through this archive's entries.
    bool CanShareDirectory() const;
    bool IsClosed(bool archive = true) const;

    bool SetBasePath(const std::string& path);
    std::string GetBasePath() const { return m_szRootPath; }

    // Only 7-bit bytes (1..127); anything else clears the password and gives false.
    bool SetArchivePassword(std::string_view password = {});
    std::string GetArchivePassword() const { return m_pszPassword.ToString(); }

    void SetEncryptionMethod(EncryptionMethod method) { m_iEncryptionMethod = method; }
    EncryptionMethod GetEncryptionMethod() const { return m_iEncryptionMethod; }
    // WinZip AES entries written or read from now on take their keys from
    // `cache` (kept by the caller) when it serves the password, and a new
    // entry takes the salt a prepared file brings when the cache holds it.
    void UseAesKeyCache(CZipAesKeyCache* cache);
    // Writing: keeps the traditional cipher's state at fixed points of every
    // entry written from now on (a few bytes a megabyte), for TakeKeyCheckpoints.
    void SetRecordKeyCheckpoints(bool on = true) { m_bRecordKeys = on; }
    CZipKeyCheckpoints TakeKeyCheckpoints() { return std::exchange(m_keyCheckpoints, {}); }
    // Reading: with the states its writer kept, the data of a large entry is
    // decrypted on several cores. The caller keeps them while entries are read.
    void UseKeyCheckpoints(const CZipKeyCheckpoints* checkpoints) { m_pUsedKeys = checkpoints; }
    // Reading: the data of large entries of the traditional cipher is read
    // and decrypted by `interleaver` (kept by the caller, shared with other
    // archives' readers), side by side with the other entries it serves.
    void UseStreamInterleaver(CZipStreamInterleaver* interleaver) { m_pInterleaver = interleaver; }
    // Writing: every entry written from now on is given to `check`, which
    // reads it back while later ones are written (traditional cipher or none).
    // A check that reads another file than this archive's is not used.
    void SetEarlyCheck(CZipEarlyCheck* check);
    // Testing: the data of an entry `check` passed, with exactly the facts
    // this archive's headers give, is not read again by TestEntry (only
    // when `check` read this very file).
    void UseEarlyCheck(const CZipEarlyCheck* check);

    void RegisterCallback(CZipActionCallback* callback, int types = cbAll);
    CZipActionCallback* FindCallback(CallbackType type);

    bool SetHostSystem(int code);
    int GetHostSystem() const { return m_iArchiveSystCompatib; }
    void SetAutoFlush(bool on = true) { m_bAutoFlush = on; }
    void SetIgnoreCRC(bool on = true) { m_bIgnoreCRC = on; }
    // Where the temporary archives of volumes and replaced entries go
    // (tervax_zip_extras).
    void SetTempPath(const std::string& folder);
    void SetCaseSensitivity(bool on) { m_bCaseSensitive = on; }
    // fsync every file extracted to disk before ExtractEntry returns.
    void SetSyncExtracted(bool on = true) { m_bSyncExtracted = on; }
    // Starts the write-back of every file extracted to disk without waiting
    // for it, so that fsyncs made later find little left to do.
    void SetStartWriteBack(bool on = true) { m_bStartWriteBack = on; }
    static constexpr std::uint64_t kWriteBackEvery = 8u << 20;
    // Threads that deflate the blocks of large entries (0 one per core, 1
    // only the caller's) and the size of those blocks. Takes effect for the
    // next entry written.
    void SetDeflateThreads(unsigned threads, std::uint32_t blockSize = CZipBlockDeflater::kBlockSize)
    {
        m_uDeflateThreads = threads;
        m_uDeflateBlock = blockSize;
        m_info.m_deflater.reset();
    }
    // Writes the ZIP64 forms for every entry and the directory even when
    // nothing needs them (never for volumes). Off by default.
    void SetForceZip64(bool on = true) { m_centralDir.m_bForceZip64 = on; }
    std::string GetArchivePath() const;
    std::string GetGlobalComment() const { return m_centralDir.m_pszComment.ToString(); }
    bool SetGlobalComment(const std::string& comment);
    // Where the central directory lies, as the end records give it: its
    // offset and size in the ZIP data, and the bytes before that data.
    struct DirectoryPlace {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t bytesBefore = 0;
    };
    DirectoryPlace GetDirectoryPlace() const
    {
        return {m_centralDir.m_uOffset, m_centralDir.m_uSize, m_centralDir.m_uBytesBeforeZip};
    }

    int GetEntryCount() const { return IsClosed() ? 0 : m_centralDir.GetCount(); }
    bool GetEntryInfo(CZipFileHeader& header, int index) const;
    // The entry's header, made from its record for the caller; throws
    // std::out_of_range when closed or out of range.
    CZipFileHeader GetEntryHeader(int index) const
    {
        if (IsClosed() || !m_centralDir.IsValidIndex(index))
            throw std::out_of_range("entry index");
        return m_centralDir.Header(index);
    }
    // -1 when not found.
    int FindEntry(const std::string& name, bool caseSensitive = true, bool nameOnly = false);

    bool AddFile(CZipAddRequest& request);
    // Convenience form: always uses smart flags 7 (the argument is ignored).
    bool AddFile(const std::string& path, int level = -1, bool fullPath = true, int smartFlags = zipsmSafeSmart,
                 std::uint32_t bufferSize = 65536);

    // Extracts to folder/name. Refuses (CZipException 117, nothing written)
    // names that would land outside the folder; never writes through a link.
    // Data that does not match the entry's stated sizes is 101, and no more
    // than the stated size is ever written.
    bool ExtractEntry(int index, const std::string& folder, bool fullPath = true, const std::string* newName = nullptr,
                      std::uint32_t bufferSize = 65536);
    // The regular file the last ExtractEntry to a folder wrote, as it stood
    // once complete with its CRC checked (inode 0: none).
    struct ExtractedFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t ctimeNs = 0;
        // The disk refused the entry's permission bits (FAT keeps none);
        // the data came out all the same.
        bool modeRefused = false;
    };
    const ExtractedFile& LastExtracted() const { return m_lastExtracted; }
    // Extracts the entry's data into a caller's file (memory or disk).
    bool ExtractEntry(int index, CZipAbstractFile& target, std::uint32_t bufferSize = 65536);
    // Reads the whole entry (decrypt, inflate, CRC) without writing anything.
    // True when it is sound; throws CZipException when it is not.
    bool TestEntry(int index, std::uint32_t bufferSize = 65536);
    std::string MakeExtractPath(const std::string& nameInZip, const std::string& folder, bool fullPath,
                                const std::string* newName = nullptr) const;

    // Copies entry `index` of `source` as it is (tervax_zip_extras).
    bool CopyEntryFrom(CZipArchive& source, int index, int replaceIndex = -1, bool keepSystem = false,
                       CZipActionCallback* callback = nullptr);

    void FlushArchive();
    void CloseArchive(int afterError = afNoException, bool updateTimeStamp = false);
    // fsync of the archive file (disk archives only).
    void SyncArchive();
    // Starts the write-back of the archive file while it is written (disk
    // archives, after opening), so that the closing fsync waits only for the tail.
    void SetStartWriteBackArchive(std::uint64_t everyBytes = kWriteBackEvery) { m_storage.m_internalFile.SetStartWriteBack(everyBytes); }

    // Reads the data of the small entries `indices` (at most
    // CZipDecryptedBatch::kMostEntries, traditional cipher) and decrypts them
    // side by side; opening one of them next takes its bytes from there.
    // Only a help: an entry it cannot read ahead is read as it is opened,
    // which reports what is wrong with it.
    void DecryptAhead(const int* indices, unsigned count);

    // Stream operations.
    bool OpenEntryForRead(int index);
    std::uint32_t ReadEntry(void* buffer, std::uint32_t count);
    int CloseEntryAfterRead(const std::string* targetPath = nullptr, bool afterError = false);
    // `sizeHint`: the size the data will have. At or above the ZIP64
    // threshold the header gets room for 8-byte sizes; data that outgrows a
    // header without that room is refused with 121 (118 on volumes).
    bool OpenEntryForWrite(CZipFileHeader& header, int level = -1, const std::string* sourcePath = nullptr,
                           std::uint64_t sizeHint = 0);
    bool WriteEntry(const void* buffer, std::uint32_t count);
    bool CloseEntryAfterWrite(bool afterError = false);

    // Entry names from source paths (base path, full-path flag).
    std::string PredictFileNameInZip(const std::string& path, bool fullPath) const;

private:
    friend struct ZipArchiveAccess;
    friend class CZipArchiveExtras;

    [[noreturn]] void ThrowError(int code) const;
    // The state every open starts from; reads the directory when asked.
    void StartOpened(bool readDirectory);
    // Refills the stream's input from the entry's data when it ran empty.
    void RefillInput();
    // Reads the open entry's data ahead, on several threads where the
    // writer's key checkpoints for entry `index` allow.
    void StartReadAhead(int index);
    std::string_view Password() const;
    // Encrypts or decrypts through the open entry's cryptograph.
    void EncryptBuffer();
    void DecryptBuffer(char* data, std::uint32_t count);
    // Checks the traditional header of the entry opened in the directory.
    bool BeginTraditionalRead();
    void WriteBufferedData();
    // Tells the early check how far the file holds what was written.
    void NoteFlushed();
    // Compressed (or stored) entry data on its way to the archive.
    void WriteCompressed(const char* data, std::uint32_t size);
    void WritePrecompressed(const CZipPreparedFile& file);
    // The entry a request replaces: -1 none (append), -3 refused.
    int ReplaceIndexFor(int replaceIndex, const std::string& name);
    // Volumes keep the classic limits: refuses what they cannot hold.
    void CheckVolumeLimits(std::uint64_t dataSize) const;
    // The refusal for data that outgrew its header.
    [[noreturn]] void ThrowTooLargeForHeader() const;
    // Adding one file, folder or link, step by step.
    struct AddSource;
    struct AddData;
    bool AddFileInternal(CZipAddRequest& request);
    void InspectSource(const CZipAddRequest& request, AddSource& source) const;
    void DescribeSource(const CZipAddRequest& request, const AddSource& source, CZipFileHeader& header) const;
    bool AddFolder(CZipFileHeader& header, int replaceIndex, CZipActionCallback* cb);
    // The same request again, stored: compression did not pay.
    static CZipAddRequest StoredRequest(const CZipAddRequest& request, const std::string& name, int replaceIndex);
    bool AddDirect(CZipAddRequest& request, const AddSource& source, CZipFileHeader& header, int level,
                   int replaceIndex, bool effCheck, CZipActionCallback* cb);
    void OpenSourceData(const CZipAddRequest& request, const AddSource& source, AddData& data) const;
    bool OpenEntryOffered(CZipFileHeader& header, int levelArg, const CZipPreparedFile* prepared, std::uint64_t size);
    // The entry's data from the source; gives the stop code of a stop request.
    int WriteSourceData(const CZipAddRequest& request, AddData& data, std::uint64_t length, int level,
                        int replaceIndex, CZipActionCallback* cb);
    int StopWriting(CZipAbstractFile& source, bool bufferFilled, int replaceIndex);
    bool ReadAllTo(int index, CZipAbstractFile* target, std::uint32_t bufferSize, CZipActionCallback* cb, const std::string& targetPath);
    // Replacing and the temporary route (tervax_zip_extras, reached through
    // CZipExtras).
    int ResolveReplaceIndex(int replaceIndex, const std::string& name);
    void MakeSpaceForReplace(std::uint64_t oldStart, std::uint64_t oldSize, std::uint64_t needed, const std::string& name);
    // Empty when no temporary archive could be made: the direct route then.
    std::optional<bool> AddThroughTemp(const CZipAddRequest& request, const std::string& name, std::uint64_t size,
                                       int level, int replaceIndex, bool effCheck, CZipActionCallback* cb);

    // Opening an entry for writing, step by step.
    // Gives the entry's name as written.
    std::string PrepareHeaderForWrite(CZipFileHeader& header, int level, const struct stat* source, bool encrypted,
                                      std::uint64_t sizeHint);
    void BeginEntryEncryption(const CZipFileHeader& h, int level, bool encrypted, bool replacing);
    void BeginEntryData(const CZipFileHeader& h, int level);
    void DropOpenWrite();
    // Takes the last entry off the archive, cutting its bytes off.
    void RemoveLastWritten();
    // The folder an entry goes into, `parts[0..count)` below `folder`.
    int OpenExtractFolder(const std::string& folder, const std::vector<std::string>& parts, std::size_t count);
    // Opens (making it when missing) the folder entries are extracted into.
    static platform::UniqueFd OpenDestination(const std::string& folder);

    CZipClbckStrg m_callbacks;
    bool m_bCaseSensitive = true;
    CZipInternalInfo m_info;
    CZipStorage m_storage;
    CZipCentralDir m_centralDir;
    int m_iFileOpened = 0;  // 0 none, 1 writing, -1 reading
    bool m_bAutoFlush = false;
    bool m_bIgnoreCRC = false;
    bool m_bSyncExtracted = false;
    bool m_bStartWriteBack = false;
    // The folders the last entry went through, kept open: [0] the
    // destination, [i + 1] its component i (at most kExtractChain of them).
    struct ExtractFolder {
        std::string name;
        platform::UniqueFd fd;
    };
    static constexpr std::size_t kExtractChain = 16;
    std::vector<ExtractFolder> m_extractChain;
    std::string m_extractBase;
    platform::UniqueFd m_extractDeep;  // a folder below the chain, reached for the last entry
    std::string m_szRootPath;
    std::string m_szTempPath;
    int m_iArchiveSystCompatib = CZipFileHeader::sysUnix;
    unsigned m_uDeflateThreads = 0;
    std::uint32_t m_uDeflateBlock = CZipBlockDeflater::kBlockSize;
    CZipAutoBuffer m_pszPassword;
    EncryptionMethod m_iEncryptionMethod = encStandard;
    // The AES layer, made at the first AES entry and kept for the next ones,
    // and the traditional one; m_pCrypto points at the open entry's.
    std::unique_ptr<CZipAesCryptograph> m_pAes;
    CZipAesKeyCache* m_pAesKeys = nullptr;
    CZipTraditionalCryptograph m_traditional;
    CZipCryptograph* m_pCrypto = nullptr;
    CZipCryptograph& StartCrypto(const CZipFileHeader& header);
    // Wipes the password's bytes before they are given back.
    void ForgetPassword();
    CZipReadAhead m_readAhead;  // joined before anything else here goes
    CZipStreamInterleaver* m_pInterleaver = nullptr;
    std::unique_ptr<CZipStreamInterleaver::Stream> m_interleaved;  // the open entry's, left before anything else goes
    CZipDecryptedBatch m_batch;  // small entries decrypted side by side
    ExtractedFile m_lastExtracted;
    CZipAutoBuffer m_scratch;  // source data on its way into an entry, and out
    bool m_bRecordKeys = false;
    bool m_bRecordingEntry = false;        // the entry being written is recorded
    std::vector<CZipKeys> m_entryKeys;     // its checkpoints so far
    CZipKeyCheckpoints m_keyCheckpoints;   // of the entries written
    const CZipKeyCheckpoints* m_pUsedKeys = nullptr;
    CZipEarlyCheck* m_pEarly = nullptr;
    bool m_bEarlyEntry = false;  // the entry being written is given to m_pEarly
    std::uint64_t m_uNotedFlushed = 0;  // what m_pEarly last heard
    const CZipEarlyCheck* m_pPassedEarly = nullptr;
    bool m_bTesting = false;  // TestEntry is reading
    const CZipPreparedFile* m_pOffered = nullptr;  // for the entry about to be opened
    bool m_bPreEncrypted = false;  // the open entry's data comes encrypted from a worker
    std::uint64_t m_uOpenedStart = kNoStart;  // where the entry being written starts
    static constexpr std::uint64_t kNoStart = ~0ull;
};
