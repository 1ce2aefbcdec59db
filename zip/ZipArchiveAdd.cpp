// Adding files, folders and links; copying entries between archives;
// replacing an entry in place.
#include <cerrno>
#include <optional>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipSafePath.h"
#include "platform/FileUtil.h"

namespace {

// Sets the password aside for one entry and puts it back on every way out.
class PasswordAside {
public:
    explicit PasswordAside(CZipAutoBuffer& password) : m_password(password) {}
    ~PasswordAside()
    {
        if (m_active)
            m_password = std::move(m_saved);
    }
    void Engage()
    {
        if (m_active)
            return;
        m_saved = std::move(m_password);
        m_password.Release();
        m_active = true;
    }

private:
    CZipAutoBuffer& m_password;
    CZipAutoBuffer m_saved;
    bool m_active = false;
};

}  // namespace

std::string CZipArchive::PredictFileNameInZip(const std::string& path, bool fullPath) const
{
    CZipPathComponent pc(path);
    if (fullPath) {
        // "." and ".." have no place in a stored name: readers would climb
        // out of their destination with them.
        std::string name;
        for (const std::string& part : ZipSafePath::Components(pc.GetNoDrive())) {
            if (part == "..")
                continue;
            name += name.empty() ? part : "/" + part;
        }
        return name;
    }
    const std::string& base = m_szRootPath;
    if (!base.empty() && path.compare(0, base.size(), base) == 0 &&
        (path.size() == base.size() || path[base.size()] == '/' || base == "/")) {
        std::string rest = path.substr(base.size());
        CZipPathComponent::RemoveSeparatorsLeft(rest);
        if (!rest.empty())
            return rest;
    }
    return pc.GetFileName();
}

void CZipArchive::CheckVolumeLimits(std::uint64_t dataSize) const
{
    if (m_storage.SpanState() == 0)
        return;
    if (dataSize >= ZipRecords::kMarker32)
        ThrowError(CZipException::tooLarge);
    if (m_centralDir.GetCount() >= ZipRecords::kMarker16)
        ThrowError(CZipException::tooManyEntries);
}

void CZipArchive::ThrowTooLargeForHeader() const
{
    ThrowError(m_storage.SpanState() != 0 ? CZipException::tooLarge : CZipException::sizeChanged);
}

int CZipArchive::ResolveReplaceIndex(int replaceIndex, const std::string& name)
{
    if (replaceIndex == -2)
        replaceIndex = m_centralDir.FindEntry(name, m_bCaseSensitive, true, false);
    if (replaceIndex >= 0) {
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

void CZipArchive::MakeSpaceForReplace(std::uint64_t oldStart, std::uint64_t oldSize, std::uint64_t needed, const std::string& name)
{
    if (needed == oldSize)
        return;
    CZipAbstractFile& file = m_storage.File();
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
        file.SetLength(static_cast<std::uint64_t>(static_cast<std::int64_t>(length) + diff));
    }
    if (moved != tail)
        ThrowError(CZipException::internal);
    const std::uint64_t oldEndRel = oldEnd - m_centralDir.m_uBytesBeforeZip;
    for (int i = 0; i < m_centralDir.GetCount(); ++i) {
        CZipFileHeader* h = m_centralDir[i];
        if (h != m_centralDir.m_pOpenedFile && h->m_uOffset >= oldEndRel)
            h->m_uOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(h->m_uOffset) + diff);
    }
    if (cb)
        cb->Finish();
    file.Seek(static_cast<std::int64_t>(oldStart), CZipAbstractFile::begin);
}

bool CZipArchive::AddFile(const std::string& path, int level, bool fullPath, int /*smartFlags*/, std::uint32_t bufferSize)
{
    CZipAddRequest request(path, fullPath);
    request.m_iComprLevel = level;
    request.m_iSmartLevel = zipsmSafeSmart;
    request.m_nBufSize = bufferSize;
    return AddFile(request);
}

bool CZipArchive::AddFile(CZipAddRequest& request)
{
    if (IsClosed() || m_iFileOpened || request.m_nBufSize == 0)
        return false;
    return AddFileInternal(request);
}

// What is being added, as it was before anything was written.
struct CZipArchive::AddSource {
    std::string path;  // without trailing slashes; empty for a caller's file
    std::string name;  // in the archive
    struct stat st {};  // the source as lstat saw it (sources on disk)
    std::uint32_t attributes = CZipFileHeader::defaultFileAttr;
    std::uint64_t size = 0;
    bool isLink = false;
    bool IsFolder() const { return (attributes & CZipFileHeader::attrFolder) != 0; }
};

// Where an entry's data is read from on the direct route.
struct CZipArchive::AddData {
    CZipFile diskFile;
    CZipMemFile linkData;
    std::optional<CZipMemFile> preparedData;
    const CZipPreparedFile* prepared = nullptr;  // read (and deflated) ahead on a worker
    CZipAbstractFile* file = nullptr;
};

namespace {

// The same request again, stored: compression did not pay.
CZipAddRequest StoredRequest(const CZipAddRequest& request, const std::string& name, int replaceIndex)
{
    CZipAddRequest stored = request;
    stored.m_szFileNameInZip = name;
    stored.m_iComprLevel = 0;
    stored.m_iSmartLevel = CZipArchive::zipsmInternal01;
    stored.m_iReplaceIndex = replaceIndex;
    return stored;
}

// OpenEntryForWrite's level argument: the level, or the entry replaced.
int LevelArgument(int level, int replaceIndex)
{
    return replaceIndex >= 0 ? ((replaceIndex << 16) | 256) : level;
}

}  // namespace

bool CZipArchive::AddFileInternal(CZipAddRequest& request)
{
    AddSource source;
    source.path = platform::StripTrailingSlashes(request.m_szFilePath);
    source.name = request.m_szFileNameInZip;
    if (!source.path.empty() && source.name.empty())
        source.name = PredictFileNameInZip(source.path, request.m_bFullPath);
    if (source.path.empty() && request.m_pFile == nullptr)
        return false;
    const int smart = request.m_iSmartLevel;
    const int replaceIndex = ResolveReplaceIndex(request.m_iReplaceIndex, source.name);
    if (replaceIndex == -3)
        return false;
    InspectSource(request, source);
    CZipFileHeader header;
    DescribeSource(request, source, header);

    CZipActionCallback* cb = nullptr;
    if (!(smart & zipsmInternal01)) {
        cb = FindCallback(cbAdd);
        if (cb)
            cb->Begin(source.name, source.path);
    }

    PasswordAside aside(m_pszPassword);
    if (source.IsFolder()) {
        if (smart & zipsmCPassDir)
            aside.Engage();
        return AddFolder(header, replaceIndex, cb);
    }

    int level = request.m_iComprLevel;
    const bool effCheck = (smart & zipsmCheckForEff) && level != 0;
    const bool tempRoute = (effCheck && m_storage.SpanState() != 0) || (replaceIndex >= 0 && level != 0);
    if (source.size == 0 && (smart & zipsmCPFile0) && m_pszPassword.GetSize() > 0)
        aside.Engage();
    if (source.size < 5 && (smart & zipsmNotCompSmall) && level != 0)
        level = 0;
    if (replaceIndex < 0)
        CheckVolumeLimits(source.size);
    if (tempRoute && level != 0) {
        if (const std::optional<bool> added = AddThroughTemp(request, source, level, replaceIndex, effCheck, cb))
            return *added;
    }
    return AddDirect(request, source, header, level, replaceIndex, effCheck, cb);
}

void CZipArchive::InspectSource(const CZipAddRequest& request, AddSource& source) const
{
    // A file, a folder or a link; anything else is refused.
    if (request.m_pFile) {
        source.size = request.m_pFile->GetLength();
        return;
    }
    struct stat& st = source.st;
    if (::lstat(source.path.c_str(), &st) != 0)
        ZipThrowFile(errno, source.path, "Cannot read");
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        ThrowError(CZipException::specialFile);
    source.isLink = S_ISLNK(st.st_mode);
    source.attributes = CZipFileHeader::AttributesFromMode(st.st_mode);
    source.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
}

void CZipArchive::DescribeSource(const CZipAddRequest& request, const AddSource& source, CZipFileHeader& header) const
{
    header.SetSystemCompatibility(m_iArchiveSystCompatib);
    header.SetFileName(source.name);
    header.SetNativeAttributes(source.attributes);
    if (request.m_pFile)
        header.SetTime(std::time(nullptr));
    else
        header.SetUnixMetadata(source.st);
}

bool CZipArchive::AddFolder(CZipFileHeader& header, int replaceIndex, CZipActionCallback* cb)
{
    if (cb)
        cb->SetWorkTotal(0);
    if (replaceIndex < 0)
        CheckVolumeLimits(0);
    const bool ok = OpenEntryForWrite(header, LevelArgument(0, replaceIndex), nullptr, 0);
    if (ok)
        CloseEntryAfterWrite(false);
    if (cb)
        cb->Finish();
    return ok;
}

std::optional<bool> CZipArchive::AddThroughTemp(const CZipAddRequest& request, const AddSource& source, int level,
                                                int replaceIndex, bool effCheck, CZipActionCallback* cb)
{
    // Deflated into an archive of its own first, then copied in (or added
    // again stored): volumes cannot take an entry back, and a replaced
    // entry needs its size before its place is made.
    std::unique_ptr<CZipMemFile> memFile;
    std::string tempPath;
    CZipArchive temp;
    temp.SetBufferSizes(m_storage.m_iWriteBufferSize, m_info.m_iBufferSize, m_centralDir.m_iBufferSize);
    bool opened = false;
    if ((request.m_iSmartLevel & zipsmMemoryFlag) && effCheck) {
        memFile = std::make_unique<CZipMemFile>(1024);
        opened = temp.OpenArchive(*memFile, zipCreate);
    } else {
        tempPath = ZipPlatform::MakeTempFileName(m_szTempPath, source.size + 1024);
        if (!tempPath.empty())
            opened = temp.OpenArchive(tempPath, zipCreate);
    }
    if (!opened) {
        if (!tempPath.empty())
            ZipPlatform::RemoveFile(tempPath, false);
        return std::nullopt;
    }
    bool ok = false;
    try {
        temp.SetBasePath(m_szRootPath);
        temp.SetArchivePassword(m_pszPassword.ToString());
        temp.SetEncryptionMethod(m_iEncryptionMethod);
        temp.m_iArchiveSystCompatib = m_iArchiveSystCompatib;
        temp.RegisterCallback(FindCallback(cbAdd), cbAdd);
        CZipAddRequest inner = request;
        inner.m_szFileNameInZip = source.name;
        inner.m_iSmartLevel = 0;
        inner.m_iReplaceIndex = -1;
        inner.m_iComprLevel = level;
        ok = temp.AddFile(inner);
        if (ok) {
            const CZipFileHeader* t = temp.m_centralDir[0];
            if (effCheck && t->m_uUncomprSize < t->GetEffComprSize()) {
                CZipAddRequest stored = StoredRequest(request, source.name, replaceIndex);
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

bool CZipArchive::AddDirect(CZipAddRequest& request, const AddSource& source, CZipFileHeader& header, int level,
                            int replaceIndex, bool effCheck, CZipActionCallback* cb)
{
    AddData data;
    OpenSourceData(request, source, data);
    if (!OpenEntryOffered(header, LevelArgument(level, replaceIndex), data.prepared, source.size)) {
        if (cb)
            cb->Finish();
        return false;
    }
    if (request.m_iSmartLevel & zipsmInternal01) {
        cb = FindCallback(cbAddStore);
        if (cb)
            cb->Begin(source.name, source.path);
    }
    if (cb)
        cb->SetWorkTotal(source.size);
    const int stopCode = WriteSourceData(request, data, source.size, level, replaceIndex, cb);
    if (stopCode) {
        if (cb)
            cb->Finish();
        ZipThrow(stopCode);
    }
    data.diskFile.Close();

    if (effCheck && replaceIndex < 0 && !(request.m_iSmartLevel & zipsmInternal01)) {
        const CZipFileHeader* last = m_centralDir[m_centralDir.GetCount() - 1];
        if (last->m_uUncomprSize < last->GetEffComprSize()) {
            RemoveLastWritten();
            CZipAddRequest stored = StoredRequest(request, source.name, -1);
            if (cb)
                cb->Finish();
            return AddFileInternal(stored);
        }
    }
    if (cb)
        cb->Finish();
    return true;
}

void CZipArchive::OpenSourceData(const CZipAddRequest& request, const AddSource& source, AddData& data) const
{
    // Every way checks the data is still the size the header was made for.
    if (request.m_pFile) {
        data.file = request.m_pFile;
        data.file->SeekToBegin();
    } else if (source.isLink) {
        std::string target(static_cast<std::size_t>(source.size) + 1, '\0');
        const ssize_t n = ::readlink(source.path.c_str(), target.data(), target.size());
        if (n < 0)
            ZipThrowFile(errno, source.path, "Cannot read");
        if (static_cast<std::uint64_t>(n) != source.size)
            ThrowError(CZipException::sizeChanged);
        data.linkData.Write(target.data(), static_cast<std::uint32_t>(n));
        data.linkData.SeekToBegin();
        data.file = &data.linkData;
    } else if (request.m_pPrepared && request.m_pPrepared->Describes(source.st)) {
        // Read ahead on another thread, and still the same file.
        data.prepared = request.m_pPrepared;
        data.preparedData.emplace(const_cast<char*>(data.prepared->plain), data.prepared->size, 0, false);
        data.file = &*data.preparedData;
    } else {
        data.diskFile.Open(source.path, CZipAbstractFile::modeRead | CZipAbstractFile::shareDenyWrite, true, true);
        struct stat opened {};
        if (::fstat(data.diskFile.Handle(), &opened) != 0)
            ZipThrowFile(errno, source.path, "Cannot read");
        if (!S_ISREG(opened.st_mode))
            ThrowError(CZipException::specialFile);
        if (static_cast<std::uint64_t>(opened.st_size) != source.size)
            ThrowError(CZipException::sizeChanged);
        data.file = &data.diskFile;
    }
}

bool CZipArchive::OpenEntryOffered(CZipFileHeader& header, int levelArg, const CZipPreparedFile* prepared,
                                   std::uint64_t size)
{
    // The prepared file is offered to this one opening only.
    m_pOffered = prepared;
    bool opened = false;
    try {
        opened = OpenEntryForWrite(header, levelArg, nullptr, size);
    } catch (...) {
        m_pOffered = nullptr;
        throw;
    }
    m_pOffered = nullptr;
    return opened;
}

int CZipArchive::WriteSourceData(const CZipAddRequest& request, AddData& data, std::uint64_t length, int level,
                                 int replaceIndex, CZipActionCallback* cb)
{
    // One read buffer for the archive's life, not one per entry.
    char* const buffer = m_scratch.Allocate(request.m_nBufSize);
    CZipAbstractFile* const source = data.file;
    const CZipPreparedFile* const prepared = data.prepared;
    std::uint64_t total = 0;
    int stopCode = 0;
    try {
        // Deflated ahead at this level, as it would have been here: the
        // bytes go on to the cipher and the archive, nothing is read below.
        const bool precompressed = prepared && prepared->deflated && prepared->level == level &&
                                   m_centralDir.m_pOpenedFile->m_uMethod == 8;
        if (precompressed) {
            WritePrecompressed(*prepared);
            total = length;
            if (cb && !cb->Progress(prepared->size))
                stopCode = CZipException::abortedSafely;
        }
        while (!precompressed) {
            const std::uint32_t n = source->Read(buffer, request.m_nBufSize);
            if (n) {
                total += n;
                if (total > length)
                    ThrowError(CZipException::sizeChanged);
                WriteEntry(buffer, n);
                if (cb && !cb->Progress(n)) {
                    stopCode = StopWriting(*source, n == request.m_nBufSize, replaceIndex);
                    break;
                }
            }
            if (n < request.m_nBufSize)
                break;
        }
        if (stopCode == 0 && total != length)
            ThrowError(CZipException::sizeChanged);
        if (m_iFileOpened == 1 && stopCode != CZipException::abortedAction)
            CloseEntryAfterWrite(false);
    } catch (...) {
        if (m_iFileOpened == 1)
            CloseEntryAfterWrite(true);
        if (cb)
            cb->Finish();
        throw;
    }
    return stopCode;
}

int CZipArchive::StopWriting(CZipAbstractFile& source, bool bufferFilled, int replaceIndex)
{
    // A stop after the last byte keeps the entry; one before it takes the
    // entry back where the archive can, and leaves it broken where not.
    char probe;
    const bool more = bufferFilled && source.Read(&probe, 1) == 1;
    if (!more)
        return CZipException::abortedSafely;
    if (m_storage.SpanState() == 0 && replaceIndex < 0) {
        CloseEntryAfterWrite(true);
        return CZipException::abortedSafely;
    }
    return CZipException::abortedAction;
}

bool CZipArchive::CopyEntryFrom(CZipArchive& source, int index, int replaceIndex, bool keepSystem, CZipActionCallback* cb)
{
    if (IsClosed() || source.IsClosed() || m_iFileOpened || source.m_iFileOpened || source.m_storage.SpanState() != 0 ||
        m_storage.SpanState() == -1 || m_storage.IsReadOnly())
        return false;
    CZipFileHeader header;
    if (!source.GetEntryInfo(header, index))
        return false;
    const CZipFileHeader* srcHeader = source.m_centralDir[index];
    // Where the source's data starts: after its actual local header.
    source.m_storage.Flush();
    CZipAbstractFile& srcFile = source.m_storage.File();
    const std::uint64_t localPos = static_cast<std::uint64_t>(srcHeader->m_uOffset) + source.m_centralDir.m_uBytesBeforeZip;
    srcFile.Seek(static_cast<std::int64_t>(localPos), CZipAbstractFile::begin);
    char local[ZipRecords::kLocalSize];
    if (srcFile.Read(local, ZipRecords::kLocalSize) != ZipRecords::kLocalSize)
        ThrowError(CZipException::badZipFile);
    const std::uint32_t localSize = ZipRecords::kLocalSize + ZipBytes::Get16(local + 26) + ZipBytes::Get16(local + 28);
    const std::uint64_t spaceEnd = source.m_centralDir.EntrySpaceEnd(index) + source.m_centralDir.m_uBytesBeforeZip;
    if (spaceEnd < localPos + localSize || spaceEnd - localPos - localSize < header.m_uComprSize)
        ThrowError(CZipException::badZipFile);
    srcFile.Seek(static_cast<std::int64_t>(localPos + localSize), CZipAbstractFile::begin);

    if (!keepSystem && header.GetSystemCompatibility() != m_iArchiveSystCompatib) {
        const std::uint32_t native = header.GetNativeAttributes();
        header.SetSystemCompatibility(m_iArchiveSystCompatib);
        header.SetNativeAttributes(native);
    }
    if (m_storage.SpanState() == 1)
        header.m_uFlag |= CZipFileHeader::flagDataDescr;
    header.m_pExtraField.Release();
    // Volumes stay classic; elsewhere the sizes are known, so the header
    // takes the ZIP64 form only when they need it (or it is forced).
    header.m_bZip64 = m_storage.SpanState() == 0 && m_centralDir.m_bForceZip64;
    const std::string name = header.GetFileName();
    replaceIndex = ResolveReplaceIndex(replaceIndex, name);
    if (replaceIndex == -3)
        return false;
    if (replaceIndex < 0)
        CheckVolumeLimits(header.m_uComprSize);

    std::uint64_t oldStart = 0, oldEnd = 0;
    const bool replacing = replaceIndex >= 0;
    if (replacing) {
        oldStart = m_centralDir[replaceIndex]->m_uOffset + m_centralDir.m_uBytesBeforeZip;
        oldEnd = m_centralDir.EntrySpaceEnd(replaceIndex) + m_centralDir.m_uBytesBeforeZip;
    }
    m_info.Init();
    CZipFileHeader* h = m_centralDir.AddEntry(header, replaceIndex);
    m_iFileOpened = 1;
    int stopCode = 0;
    try {
        if (replacing)
            MakeSpaceForReplace(oldStart, oldEnd - oldStart,
                                h->GetLocalSize() + h->m_uComprSize + (h->IsDataDescr() ? h->DescriptorSize() : 0), name);
        h->StoreLocalRecord(m_storage);
        if (!replacing)
            m_uOpenedStart = h->m_uOffset;
        if (cb) {
            cb->Begin(name, source.GetArchivePath());
            cb->SetWorkTotal(h->m_uComprSize);
        }
        std::uint64_t left = h->m_uComprSize;
        char* buf = m_info.m_pBuffer.GetBuffer();
        while (left > 0) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, m_info.m_iBufferSize));
            source.m_storage.Read(buf, n, false);
            m_storage.Write(buf, n, false);
            left -= n;
            if (cb && !cb->Progress(n)) {
                if (left == 0) {
                    stopCode = CZipException::abortedSafely;
                } else if (m_storage.SpanState() == 0 && !replacing) {
                    stopCode = CZipException::abortedSafely;
                    RemoveLastWritten();
                    m_centralDir.m_pOpenedFile = nullptr;
                    m_uOpenedStart = kNoStart;
                    m_iFileOpened = 0;
                    ZipThrow(stopCode);
                } else {
                    stopCode = CZipException::abortedAction;
                    ZipThrow(stopCode);
                }
                break;
            }
        }
        m_centralDir.FinishEntry();
    } catch (...) {
        if (m_iFileOpened == 1)
            DropOpenWrite();
        throw;
    }
    m_uOpenedStart = kNoStart;
    m_iFileOpened = 0;
    if (stopCode)
        ZipThrow(stopCode);
    if (cb)
        cb->Finish();
    return true;
}
