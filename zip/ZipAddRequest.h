#pragma once
// What AddFile is asked to add.
#include <cstdint>
#include <string>

class CZipAbstractFile;
struct CZipPreparedFile;

struct CZipAddRequest {
    CZipAddRequest() = default;
    CZipAddRequest(std::string path, bool fullPath) : m_szFilePath(std::move(path)), m_bFullPath(fullPath) {}

    std::string m_szFilePath;       // file, folder or link on disk; may be empty with a source file
    std::string m_szFileNameInZip;  // built from the path when empty
    bool m_bFullPath = true;
    int m_iComprLevel = -1;
    int m_iSmartLevel = 7;
    int m_iReplaceIndex = -1;       // -1 append, >= 0 replace, -2 find by name
    std::uint32_t m_nBufSize = 65536;
    CZipAbstractFile* m_pFile = nullptr;
    // The file at m_szFilePath read (and deflated) ahead, when it was.
    const CZipPreparedFile* m_pPrepared = nullptr;
};
