/*
 * Opens, shares, configures and closes an archive held in m_storage, with m_centralDir bound to
 * that storage from construction on. Every open goes through StartOpened, which clears the state
 * of the previous archive and, for existing archives, loads the directory. m_iFileOpened tracks an
 * open entry (1 while writing, -1 while reading) and makes several setters and the flush refuse
 * while one is open. CloseArchive finishes any open entry, stores the directory unless it runs
 * after an exception, then closes storage, wipes the password and can stamp the file with its
 * newest entry's time.
 */
#include "zip/ZipArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "zip/ZipExtras.h"
#include "zip/ZipPlatform.h"
#include "platform/FileUtil.h"

CZipArchive::CZipArchive()
{
    m_centralDir.Init(&m_storage);
}

CZipArchive::~CZipArchive()
{
    // Never writes the directory: a created archive is flushed or closed first.
    m_readAhead.Stop();
    m_interleaved.reset();
    if (m_info.m_deflater)
        m_info.m_deflater->Abandon();
    // Either the archive or its internal file may still be open; true is the same form that
    // CloseArchive passes after an exception.
    if (!m_storage.IsClosed() || !m_storage.m_internalFile.IsClosed())
        m_storage.Close(true);
}

void CZipArchive::SetBufferSizes(std::uint32_t writeBuffer, std::uint32_t dataBuffer, std::uint32_t searchBuffer)
{
    if (!IsClosed())
        return;
    // Each size is floored at 1024 bytes and can only change while the archive is closed.
    m_storage.m_iWriteBufferSize = std::max<std::uint32_t>(writeBuffer, 1024);
    m_info.m_iBufferSize = std::max<std::uint32_t>(dataBuffer, 1024);
    m_centralDir.m_iBufferSize = std::max<std::uint32_t>(searchBuffer, 1024);
}

bool CZipArchive::IsClosed(bool archive) const
{
    return archive ? m_storage.IsClosed() : m_storage.m_internalFile.IsClosed();
}

bool CZipArchive::OpenArchive(const std::string& path, int mode, std::uint32_t volumeSize)
{
    if (!IsClosed())
        return false;
    // Any mode outside zipOpen through zipCreateSpan is refused before storage is touched.
    if (mode < zipOpen || mode > zipCreateSpan)
        return false;
    m_storage.Open(path, mode, volumeSize);
    // Only the open modes read an existing directory; the create modes start empty.
    StartOpened(mode == zipOpen || mode == zipOpenReadOnly);
    return true;
}

bool CZipArchive::OpenArchive(CZipMemFile& memFile, int mode)
{
    if (!IsClosed())
        return false;
    if (mode != zipOpen && mode != zipOpenReadOnly && mode != zipCreate)
        return false;
    m_storage.Open(memFile, mode);
    StartOpened(mode != zipCreate);
    return true;
}

bool CZipArchive::CanShareDirectory() const
{
    // Sharing requires a read-only, on-disk, non-spanned archive whose directory is on disk 0.
    return !IsClosed() && m_storage.IsReadOnly() && !m_storage.IsInMemory() && m_storage.SpanState() == 0 &&
           m_centralDir.m_uThisDisk == 0;
}

bool CZipArchive::OpenArchiveSharing(const CZipArchive& source)
{
    if (!IsClosed() || !source.CanShareDirectory())
        return false;
    const std::string path = source.GetArchivePath();
    m_storage.Open(path, zipOpenReadOnly, 0);
    // The directory is not loaded here; the entries come from the source instead.
    StartOpened(false);
    // The entries describe the file the source read, not whatever the
    // path leads to now.
    struct stat mine {}, theirs {};
    // Matching device and inode prove both handles reach one file; otherwise this archive is
    // closed again and badZipFile is thrown.
    if (::fstat(m_storage.m_internalFile.Handle(), &mine) != 0 ||
        ::fstat(source.m_storage.m_internalFile.Handle(), &theirs) != 0 || mine.st_dev != theirs.st_dev ||
        mine.st_ino != theirs.st_ino) {
        m_storage.Close(true);
        ZipThrow(CZipException::badZipFile, path);
    }
    m_storage.DecideSpanMode(0);
    m_centralDir.ShareFrom(source.m_centralDir);
    m_iArchiveSystCompatib = source.m_iArchiveSystCompatib;
    return true;
}

void CZipArchive::StartOpened(bool readDirectory)
{
    // Clears the previous archive's password, entry state, directory, system and base path before
    // anything can fail.
    ForgetPassword();
    m_iFileOpened = 0;
    m_centralDir.Reset();
    m_iArchiveSystCompatib = CZipFileHeader::sysUnix;
    m_szRootPath.clear();
    if (!readDirectory)
        return;
    try {
        m_centralDir.LoadDirectory();
    } catch (...) {
        // A directory that fails to load leaves the archive closed, and the exception passes on to
        // the caller.
        m_centralDir.Reset();
        m_storage.Close(true);
        throw;
    }
    // New entries follow the system of the archive's first entry.
    if (m_centralDir.GetCount() > 0) {
        const int sys = m_centralDir.Header(0).GetSystemCompatibility();
        // An unsupported system keeps the default sysUnix.
        if (CZipFileHeader::IsSupportedSystem(sys))
            m_iArchiveSystCompatib = sys;
    }
}

bool CZipArchive::SetBasePath(const std::string& path)
{
    if (IsClosed() || m_iFileOpened)
        return false;
    m_szRootPath = platform::StripTrailingSlashes(path);
    return true;
}

void CZipArchive::ForgetPassword()
{
    CZipSecret::Wipe(m_pszPassword.GetBuffer(), m_pszPassword.GetSize());
    m_pszPassword.Release();
}

bool CZipArchive::SetArchivePassword(std::string_view password)
{
    if (m_iFileOpened)
        return false;
    ForgetPassword();
    if (password.empty())
        return true;
    // Only bytes 1 to 127 pass. The old password is already wiped, so a rejected password leaves
    // none set.
    for (unsigned char c : password) {
        if (c == 0 || c >= 0x80)
            return false;
    }
    m_pszPassword.Assign(password.data(), static_cast<std::uint32_t>(password.size()));
    return true;
}

void CZipArchive::RegisterCallback(CZipActionCallback* callback, int types)
{
    // Types are single bits from 1 << 0 to 1 << 10. For example, types 0x5 sets or, with a null
    // callback, removes the callback for types 1 and 4.
    for (int bit = 0; bit < 11; ++bit) {
        const auto type = static_cast<CallbackType>(1 << bit);
        if (!(types & type))
            continue;
        if (callback)
            m_callbacks[type] = callback;
        else
            m_callbacks.erase(type);
    }
}

CZipActionCallback* CZipArchive::FindCallback(CallbackType type)
{
    auto it = m_callbacks.find(type);
    if (it == m_callbacks.end())
        return nullptr;
    // Tells the callback which type it now serves, since one object may be registered for several.
    it->second->m_iNumber = type;
    return it->second;
}

bool CZipArchive::SetHostSystem(int code)
{
    // Allowed while an entry is being read, but not while one is being written.
    if (IsClosed() || m_iFileOpened == 1)
        return false;
    if (!CZipFileHeader::IsSupportedSystem(code))
        return false;
    m_iArchiveSystCompatib = code;
    return true;
}

std::string CZipArchive::GetArchivePath() const
{
    return IsClosed() ? std::string() : m_storage.GetArchivePath();
}

bool CZipArchive::SetGlobalComment(const std::string& comment)
{
    if (IsClosed() || m_storage.IsReadOnly() || m_storage.SpanState() == -1 || comment.size() > ZipRecords::kMaxComment)
        return false;
    m_centralDir.m_pszComment.Assign(comment.data(), static_cast<std::uint32_t>(comment.size()));
    if (m_centralDir.m_bOnDisk) {
        // The old directory is rewritten in place at the next flush or close.
        m_storage.Flush();
        // A directory already in the file is cut off at its start and the file is positioned at
        // its end, so the next store writes the directory, with the new comment, in its place; the
        // flush first makes sure buffered writes are in the file before the cut.
        m_storage.File().SetLength(m_centralDir.InFile(m_centralDir.m_uOffset));
        m_storage.File().SeekToEnd();
        m_centralDir.m_bOnDisk = false;
    }
    return true;
}

bool CZipArchive::GetEntryInfo(CZipFileHeader& header, int index) const
{
    if (IsClosed() || !m_centralDir.IsValidIndex(index))
        return false;
    header = m_centralDir.Header(index);
    return true;
}

int CZipArchive::FindEntry(const std::string& name, bool caseSensitive, bool nameOnly)
{
    if (IsClosed())
        return -1;
    return m_centralDir.FindEntry(name, caseSensitive, true, nameOnly);
}

void CZipArchive::ThrowError(int code) const
{
    ZipThrow(code, IsClosed() ? std::string() : m_storage.GetArchivePath());
}

void CZipArchive::FlushArchive()
{
    // Does nothing while an entry is open or the span state is -1.
    if (IsClosed() || m_storage.SpanState() == -1 || m_iFileOpened != 0)
        return;
    m_centralDir.StoreDirectory(FindCallback(cbSave));
    m_storage.Flush();
    if (m_storage.SpanState() == 1)
        CZipExtras::Required(CZipException::generic, m_storage.GetArchivePath()).FinishSpanned(m_storage);
}

void CZipArchive::SyncArchive()
{
    if (IsClosed() || m_storage.IsInMemory())
        return;
    m_storage.Flush();
    // Flush moves buffered bytes into the file; Sync then asks the system to commit them.
    m_storage.m_internalFile.Sync();
}

void CZipArchive::CloseArchive(int afterError, bool updateTimeStamp)
{
    // A closed archive returns at once, unless this is a call after an error and its internal file
    // is still open, which is then closed below.
    if (m_storage.IsClosed()) {
        if (afterError == afNoException || m_storage.m_internalFile.IsClosed())
            return;
    }
    if (m_iFileOpened == -1) {
        if (afterError)
            CloseEntryAfterRead(nullptr, true);
        else
            CloseEntryAfterRead(nullptr, false);
    } else if (m_iFileOpened == 1) {
        CloseEntryAfterWrite(afterError != afNoException);
    }
    // After an exception the directory is not written, only the storage is closed.
    if (afterError != afAfterException && !m_storage.IsClosed())
        m_centralDir.StoreDirectory(FindCallback(cbSave));
    std::time_t newest = 0;
    // The newest entry time; with no entries it stays 0.
    if (updateTimeStamp)
        for (int i = 0; i < m_centralDir.GetCount(); ++i)
            newest = std::max(newest, m_centralDir.Header(i).GetTime());
    m_centralDir.Drop(true);
    m_extractChain.clear();
    m_extractDeep.Reset();
    // Close returns the archive's path, which is used to set the time stamp once the file is
    // closed.
    const std::string path = m_storage.Close(afterError == afAfterException);
    ForgetPassword();
    if (updateTimeStamp && !path.empty())
        ZipPlatform::SetPathModTime(path, newest);
}
