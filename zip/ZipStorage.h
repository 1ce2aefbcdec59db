#pragma once
// The byte layer between the archive and its file: buffered writes, reads
// that cross volumes, and sized spanning (volumes .000, .001, ... .zip; in
// tervax_zip_extras, zip/ZipVolumes.cpp, reached through CZipExtras).
#include <cstdint>
#include <memory>
#include <string>

#include "zip/ZipAutoBuffer.h"
#include "zip/ZipCallback.h"
#include "zip/ZipFile.h"
#include "zip/ZipRecords.h"

class CZipStorage {
public:
    enum SpanMode { noSpan = 0, pkzipSpan = 1, tdSpan = 2, suggestedAuto = 3, suggestedTd = 4 };
    static constexpr std::uint32_t kSpanSignature = ZipRecords::kSpanSignature;
    // Holds the headers and data of several small entries, so that reading
    // them takes few system calls; reads of larger data bypass it.
    static constexpr std::uint32_t kReadBuffer = 16384;

    CZipStorage() = default;
    ~CZipStorage() = default;
    CZipStorage(const CZipStorage&) = delete;
    CZipStorage& operator=(const CZipStorage&) = delete;

    void Open(const std::string& path, int mode, std::uint32_t volumeSize);
    void Open(CZipAbstractFile& file, int mode);
    // Reads exactly count bytes or raises 101.
    void Read(void* buffer, std::uint32_t count, bool atOnce);
    void Write(const void* buffer, std::uint32_t count, bool atOnce);
    void Flush();
    // Drops what is buffered and not yet written.
    void DropBuffer() { m_uBytesInWriteBuffer = 0; }
    void MoveToVolume(int volume);
    void DecideSpanMode(int volume);
    std::string Close(bool afterError);
    int SpanState() const;
    bool IsSpanned() const { return SpanState() != 0; }
    std::uint32_t GetFreeInVolume() const;
    // Position in the current volume, counting buffered bytes.
    std::uint64_t GetPosition() const;
    bool IsClosed() const { return m_iCurrentVolume == -1 || m_pFile == nullptr; }
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsInMemory() const { return m_bInMemory; }
    std::string GetArchivePath() const { return m_szArchivePath; }
    CZipAbstractFile& File() { return *m_pFile; }
    const CZipAbstractFile& File() const { return *m_pFile; }
    std::uint32_t WriteBufferRoom() const { return m_iWriteBufferSize - m_uBytesInWriteBuffer; }
    char* WriteBufferData() { return m_pWriteBuffer.GetBuffer(); }

    std::uint32_t m_iWriteBufferSize = 65536;
    CZipFile m_internalFile;
    CZipAbstractFile* m_pFile = nullptr;
    int m_iSpanMode = noSpan;
    CZipCallback* m_pChangeVolumeFunc = nullptr;
    std::uint32_t m_uVolumeSize = 0;  // sized spanning: size while writing, last volume while reading
    std::uint32_t m_uBytesInWriteBuffer = 0;
    std::uint32_t m_uCurrentVolSize = 0;  // free space of the current volume
    CZipAutoBuffer m_pWriteBuffer;
    std::uint32_t m_uBytesWritten = 0;  // flushed to the current volume
    bool m_bNewSpan = false;
    int m_iCurrentVolume = -1;
    bool m_bInMemory = false;
    bool m_bReadOnly = false;

private:
    friend class CZipArchiveExtras;

    void WriteInternal(const char* data, std::uint32_t count);

    // Volumes (tervax_zip_extras).
    void OpenSpanned(const std::string& path, std::uint32_t volumeSize);
    void WriteSpanned(const char* data, std::uint32_t count, bool atOnce);
    void StartNextVolume(std::uint32_t required);
    std::string VolumeName(int volume, bool last) const;
    void OpenVolume(int volume);
    void OpenVolumeForRead(int volume);
    std::string RenameLastVolume();
    // Ends the writing of a volume set: the last volume takes the archive's name.
    void FinishSpanned();

    std::string m_szArchivePath;
};
