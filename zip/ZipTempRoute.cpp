// Adding through a temporary archive (in memory, or a file in the folder
// SetTempPath names).
#include <memory>

#include "zip/ZipArchive.h"
#include "zip/ZipPlatform.h"

void CZipArchive::SetTempPath(const std::string& folder)
{
    m_szTempPath = folder;
}

std::optional<bool> CZipArchive::AddThroughTemp(const CZipAddRequest& request, const std::string& name,
                                                std::uint64_t size, int level, int replaceIndex, bool effCheck,
                                                CZipActionCallback* cb)
{
    // Deflated into an archive of its own first, then copied in (or added
    // again stored): volumes cannot take an entry back, and a replaced
    // entry needs its size before its place is made.
    std::unique_ptr<CZipMemFile> memFile;
    std::string tempPath;
    CZipArchive temp;
    temp.SetBufferSizes(m_storage.m_iWriteBufferSize, m_info.m_iBufferSize, m_centralDir.m_iBufferSize);
    bool opened = false;
    // The temporary archive lives in memory only when the smart level asks for it and effCheck is
    // set; otherwise it is a file in m_szTempPath, requested with the entry size plus 1024.
    if ((request.m_iSmartLevel & zipsmMemoryFlag) && effCheck) {
        memFile = std::make_unique<CZipMemFile>(1024);
        opened = temp.OpenArchive(*memFile, zipCreate);
    } else {
        tempPath = ZipPlatform::MakeTempFileName(m_szTempPath, size + 1024);
        if (!tempPath.empty())
            opened = temp.OpenArchive(tempPath, zipCreate);
    }
    if (!opened) {
        if (!tempPath.empty())
            ZipPlatform::RemoveFile(tempPath, false);
        // nullopt means no temporary archive could be opened, which is distinct from false, a
        // failed add.
        return std::nullopt;
    }
    bool ok = false;
    try {
        temp.SetBasePath(m_szRootPath);
        temp.SetArchivePassword(m_pszPassword.ToString());
        temp.SetEncryptionMethod(m_iEncryptionMethod);
        temp.m_iArchiveSystCompatib = m_iArchiveSystCompatib;
        temp.RegisterCallback(FindCallback(cbAdd), cbAdd);
        // The inner request adds plainly, with no smart level and no replacement, so the temporary
        // archive holds its single entry at index 0, as read back below.
        CZipAddRequest inner = request;
        inner.m_szFileNameInZip = name;
        inner.m_iSmartLevel = 0;
        inner.m_iReplaceIndex = -1;
        inner.m_iComprLevel = level;
        ok = temp.AddFile(inner);
        if (ok) {
            const CZipFileHeader t = temp.m_centralDir.Header(0);
            // When compression made the data larger, the entry is added again stored instead of
            // being copied.
            if (effCheck && t.m_uUncomprSize < t.GetEffComprSize()) {
                CZipAddRequest stored = StoredRequest(request, name, replaceIndex);
                ok = AddFileInternal(stored);
            } else {
                ok = CopyEntryFrom(temp, 0, replaceIndex, true, FindCallback(cbAddTmp));
            }
        }
        temp.CloseArchive(ok ? afNoException : afAfterException);
    } catch (...) {
        temp.CloseArchive(afAfterException);
        if (!tempPath.empty())
            ZipPlatform::RemoveFile(tempPath, false);
        throw;
    }
    if (!tempPath.empty())
        ZipPlatform::RemoveFile(tempPath, false);
    if (cb)
        cb->Finish();
    return ok;
}
