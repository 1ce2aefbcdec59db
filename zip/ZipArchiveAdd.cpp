// Adding files, folders and links.
#include <cerrno>
#include <optional>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "zip/ZipArchive.h"
#include "zip/ZipExtras.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipSafePath.h"
#include "platform/FileUtil.h"

namespace {

// Sets the password aside for one entry and puts it back on every way out.
class PasswordAside {
public:
    // Holds only a reference to the archive's password buffer; nothing is moved until Engage, so
    // an entry that never engages keeps the password.
    explicit PasswordAside(CZipAutoBuffer& password) : m_password(password) {}
    // Restores the saved password only when Engage ran. As a local of AddFileInternal, it puts the
    // password back on every return and on every exception thrown while the entry is written.
    ~PasswordAside()
    {
        if (m_active)
            m_password = std::move(m_saved);
    }
    // A second call returns early. Otherwise it would move the now-empty buffer over the saved
    // password, and the destructor would then restore nothing.
    void Engage()
    {
        if (m_active)
            return;
        m_saved = std::move(m_password);
        // Release after the move leaves the buffer empty (size 0) for the entry being written,
        // whatever the move left behind.
        m_password.Release();
        m_active = true;
    }

private:
    CZipAutoBuffer& m_password;
    CZipAutoBuffer m_saved;
    bool m_active = false;
};

}  // namespace

// With fullPath, the stored name is the drive-less components joined by '/', with ".." dropped:
// components x, .., y give "x/y". Without it, the name is the path relative to the base path. The
// base must match at a component boundary: base /data turns /data/sub/f into "sub/f", but
// /database/f does not match. A base of "/" is special-cased because the character after it is not
// '/'. A path equal to the base falls back to the file name.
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

// -1 (append) passes through untouched. Any other value is resolved by the installed extras, and
// without them the result is -3, which AddFileInternal turns into false before the source is even
// inspected.
int CZipArchive::ReplaceIndexFor(int replaceIndex, const std::string& name)
{
    if (replaceIndex == -1)
        return -1;
    // Replacing is one of the extras: without them the request is refused.
    const CZipExtras* extras = CZipExtras::Installed();
    return extras ? extras->ResolveReplaceIndex(*this, replaceIndex, name) : -3;
}

// Applies only while writing volumes (SpanState nonzero). Both checks throw before any byte of the
// entry is written: data at or past the 32-bit marker size, or an entry count already at the
// 16-bit marker.
void CZipArchive::CheckVolumeLimits(std::uint64_t dataSize) const
{
    if (m_storage.SpanState() == 0)
        return;
    if (dataSize >= ZipRecords::kMarker32)
        ThrowError(CZipException::tooLarge);
    if (m_centralDir.GetCount() >= ZipRecords::kMarker16)
        ThrowError(CZipException::tooManyEntries);
}

// Volumes report tooLarge; a single file reports sizeChanged, because there the header could have
// had room had the size been known.
void CZipArchive::ThrowTooLargeForHeader() const
{
    ThrowError(m_storage.SpanState() != 0 ? CZipException::tooLarge : CZipException::sizeChanged);
}

bool CZipArchive::AddFile(const std::string& path, int level, bool fullPath, int /*smartFlags*/, std::uint32_t bufferSize)
{
    CZipAddRequest request(path, fullPath);
    request.m_iComprLevel = level;
    request.m_iSmartLevel = zipsmSafeSmart;
    request.m_nBufSize = bufferSize;
    return AddFile(request);
}

// A zero buffer size is refused because the read loop in WriteSourceData ends only on a short
// read, and a zero-byte read is never shorter than zero.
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
    // Stays at the default for a caller's file, which is never lstat'ed.
    std::uint32_t attributes = CZipFileHeader::defaultFileAttr;
    // Folders 0; links the target length lstat reports; caller's files their GetLength.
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
    // Points at one of the holders above or at the caller's file; the holders must live until the
    // entry is closed.
    CZipAbstractFile* file = nullptr;
};

namespace {

// OpenEntryForWrite's level argument: the level, or the entry replaced.
int LevelArgument(int level, int replaceIndex)
{
    // A replacement is packed as the index above bit 16 with 256 in the low bits, so the level
    // itself is not passed. Replacing entry 3 gives (3 << 16) | 256 = 196864.
    return replaceIndex >= 0 ? ((replaceIndex << 16) | 256) : level;
}

}  // namespace

// Level 0 and zipsmInternal01 keep the re-add from repeating the efficiency check or calling the
// cbAdd callback again. AddDirect gives it the cbAddStore callback instead.
CZipAddRequest CZipArchive::StoredRequest(const CZipAddRequest& request, const std::string& name, int replaceIndex)
{
    CZipAddRequest stored = request;
    stored.m_szFileNameInZip = name;
    stored.m_iComprLevel = 0;
    stored.m_iSmartLevel = zipsmInternal01;
    stored.m_iReplaceIndex = replaceIndex;
    return stored;
}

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
    // Resolved before lstat, so a refused replacement touches neither the file system nor the
    // archive.
    const int replaceIndex = ReplaceIndexFor(request.m_iReplaceIndex, source.name);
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

    // Made before any branch so that every way out, including a throw, puts the password back.
    PasswordAside aside(m_pszPassword);
    if (source.IsFolder()) {
        if (smart & zipsmCPassDir)
            aside.Engage();
        return AddFolder(header, replaceIndex, cb);
    }

    int level = request.m_iComprLevel;
    const bool effCheck = (smart & zipsmCheckForEff) && level != 0;
    // Volumes and compressed replacements go through a temporary archive. A file the small-file
    // rule below turns to level 0 falls back to the direct route.
    const bool tempRoute = (effCheck && m_storage.SpanState() != 0) || (replaceIndex >= 0 && level != 0);
    // An empty file with zipsmCPFile0 is written without encryption when a password is set.
    if (source.size == 0 && (smart & zipsmCPFile0) && m_pszPassword.GetSize() > 0)
        aside.Engage();
    // With zipsmNotCompSmall, a 4-byte file asked for level 6 is stored.
    if (source.size < 5 && (smart & zipsmNotCompSmall) && level != 0)
        level = 0;
    // Only appends add an entry, so only they are checked against the volume count limit.
    if (replaceIndex < 0)
        CheckVolumeLimits(source.size);
    // Only volumes and replacing take the temporary route: the extras are there.
    if (tempRoute && level != 0) {
        // An empty result means no temporary archive could be made, and the direct route below is
        // taken.
        if (const std::optional<bool> added = CZipExtras::Required(CZipException::generic, GetArchivePath())
                                                  .AddThroughTemp(*this, request, source.name, source.size, level,
                                                                  replaceIndex, effCheck, cb))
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
    // lstat does not follow a link, so a link is stored as a link. Pipes, sockets and devices are
    // refused before anything is written.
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
    // A caller's file has no stat, so it gets the current time; disk sources take their metadata
    // from the lstat result.
    if (request.m_pFile)
        header.SetTime(std::time(nullptr));
    else
        header.SetUnixMetadata(source.st);
}

// A folder has no data: the entry is opened at level 0 and closed at once, and is closed only when
// the opening succeeded.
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
    // Closed before a possible stored re-add, which opens and checks the source again from the
    // start.
    data.diskFile.Close();

    // Compares the last entry's sizes: 100 bytes that came out as 112 are cut off and added again
    // stored. Only appends are checked, and not the stored re-add, so this happens at most once.
    if (effCheck && replaceIndex < 0 && !(request.m_iSmartLevel & zipsmInternal01)) {
        const CZipFileHeader last = m_centralDir.Header(m_centralDir.GetCount() - 1);
        if (last.m_uUncomprSize < last.GetEffComprSize()) {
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
        // One byte more than lstat's size: a target that grew since then fills the whole buffer,
        // because readlink truncates silently, and the length mismatch below catches it.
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
        // fstat on the opened handle checks the file actually read, not what the path led to at
        // lstat time.
        if (::fstat(data.diskFile.Handle(), &opened) != 0)
            ZipThrowFile(errno, source.path, "Cannot read");
        if (!S_ISREG(opened.st_mode))
            ThrowError(CZipException::specialFile);
        if (static_cast<std::uint64_t>(opened.st_size) != source.size)
            ThrowError(CZipException::sizeChanged);
        data.file = &data.diskFile;
    }
}

// m_pOffered is cleared on both return and throw, so no later opening sees this prepared file.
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
                // A file that grew stops at once rather than writing past the size the header was
                // made for. A file that shrank is caught after the loop.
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
        // StopWriting may already have closed the entry, hence the check. With abortedAction the
        // entry is left open here.
        if (m_iFileOpened == 1 && stopCode != CZipException::abortedAction)
            CloseEntryAfterWrite(false);
    } catch (...) {
        // Any failure closes the entry as failed and finishes the callback before rethrowing.
        if (m_iFileOpened == 1)
            CloseEntryAfterWrite(true);
        if (cb)
            cb->Finish();
        throw;
    }
    return stopCode;
}

// With a 65536-byte buffer and a 65536-byte file, the first read fills the buffer and the probe
// reads nothing: the entry is complete and kept. If more data follows, a single-file append is
// taken back by closing it as failed. Volumes and replacements cannot do that and give
// abortedAction.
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
