/*
 * Builds the texts and mappings behind the library's two exception types. DescribeCode turns a
 * CZipException code into text, falling back first to a fixed table of errno numbers and then to
 * the system's text for the current errno. The constructor stores that text, with the file name,
 * once for what(). CZipFileException instead maps an errno to a file-layer cause and builds its
 * message from the operation, the path and strerror.
 */
#include "zip/ZipException.h"

#include <cerrno>
#include <cstring>

#include <zlib.h>

namespace {

// Fixed texts for a few errno numbers, matched by their plain values. Any other number, 0 and the
// library's own codes from 100 up among them, gives null so the caller falls back.
const char* ErrnoDescription(int number)
{
    switch (number) {
    case 1: return "Not super-user";
    case 2: return "No such file or directory";
    case 4: return "Interrupted system call";
    case 5: return "I/O error";
    case 6: return "No such device or address";
    case 9: return "Bad file number";
    case 12: return "Not enough space";
    case 13: return "Permission denied";
    case 14: return "Bad address";
    case 17: return "File exists";
    case 18: return "Cross-device link";
    case 19: return "No such device";
    case 20: return "Not a directory";
    case 21: return "Is a directory";
    case 22: return "Invalid argument";
    case 23: return "File table overflow";
    case 24: return "Too many open files";
    case 27: return "File too large";
    case 28: return "No space left on device";
    case 29: return "Illegal seek";
    case 30: return "Read-only file system";
    default: return nullptr;
    }
}

}  // namespace

CZipException::CZipException(int cause, std::string fileName)
    : m_szFileName(std::move(fileName)), m_iCause(cause)
{
    // Built once here so that what() can hand out a pointer that stays valid as long as the
    // exception. With a file name it reads e.g. "Crc mismatched (a.txt)".
    m_what = GetErrorDescription();
    if (!m_szFileName.empty())
        m_what += " (" + m_szFileName + ")";
}

int CZipException::ZlibToCode(int zlibResult)
{
    // Only zlib's error and end results have a code of their own; anything else, Z_OK included,
    // becomes generic.
    switch (zlibResult) {
    case Z_STREAM_END: return streamEnd;
    case Z_NEED_DICT: return needDict;
    case Z_ERRNO: return errNo;
    case Z_STREAM_ERROR: return streamError;
    case Z_DATA_ERROR: return dataError;
    case Z_MEM_ERROR: return memError;
    case Z_BUF_ERROR: return bufError;
    case Z_VERSION_ERROR: return versionError;
    default: return generic;
    }
}

// noLoop is set only from GetSystemErrorText. It stops the fallback to the system text, so the two
// functions cannot call each other without end.
std::string CZipException::DescribeCode(int code, bool noLoop)
{
    switch (code) {
    case badZipFile: return "Damaged or not a zip file";
    case badCrc: return "Crc mismatched";
    case noCallback: return "No disk-spanning callback functor set";
    case aborted: return "Disk change aborted";
    case abortedAction: return "Action aborted";
    case abortedSafely: return "Action aborted safely";
    case nonRemovable: return "The device selected for the disk spanning archive is non removable";
    case tooManyVolumes: return "Limit of the maximum volumes reached (999)";
    case tooLongFileName: return "The filename of the file being added to the archive is too long";
    case badPassword: return "Incorrect password set for the file being decrypted";
    case dirWithSize: return "During testing found the directory with the size greater than 0";
    case internal: return "Internal error";
    case notRemoved: return "Error while removing a file (" + GetSystemErrorText() + ")";
    case notRenamed: return "Error while renaming a file (" + GetSystemErrorText() + ")";
    case platfNotSupp: return "Cannot create the file for the specified platform";
    case cdirNotFound:
        return "The central directory was not found in the archive (or you were trying to open not the last disk of "
               "a multi-disk archive)";
    case unsafeName: return "The entry's name points outside the destination folder; it was not extracted";
    case tooLarge: return "The file or the archive would exceed the 4 GiB limit of a multi-volume archive";
    case tooManyEntries: return "The archive would exceed the limit of 65535 entries of a multi-volume archive";
    case specialFile: return "Pipes, sockets and devices cannot be stored in an archive";
    case sizeChanged: return "The file changed while it was being read";
    case streamEnd: return "Zlib Library error (end of stream)";
    case errNo: {
        // errNo means the real cause is in errno, so its current value is described instead: errno
        // 28 gives "No space left on device". An errno equal to errNo itself is turned into
        // generic so this case does not recurse into itself.
        const int number = errno;
        return DescribeCode(number == errNo ? generic : number, noLoop);
    }
    case streamError: return "Zlib library error (stream error)";
    case dataError: return "Zlib library error (data error)";
    case memError: return "Not enough memory";
    case bufError: return "Zlib library error (buffer error)";
    case versionError: return "Zlib library error (version error)";
    default: break;
    }
    // Codes the switch does not name, generic among them, are tried as errno numbers: code 13
    // gives "Permission denied".
    if (const char* text = ErrnoDescription(code))
        return text;
    // DescribeCode(generic, true) ends here with "Unknown error", which is what GetSystemErrorText
    // answers for errno 0.
    if (noLoop)
        return "Unknown error";
    return GetSystemErrorText();
}

std::string CZipException::GetSystemErrorText()
{
    const int number = errno;
    if (number == 0)
        return DescribeCode(generic, true);
    if (const char* text = ErrnoDescription(number))
        return text;
    return std::strerror(number);
}

std::string CZipException::GetErrorDescription() const
{
    return DescribeCode(m_iCause, false);
}

bool CZipException::GetErrorMessage(char* buffer, unsigned size) const
{
    // A size of 0 leaves no room even for the terminating NUL.
    if (buffer == nullptr || size == 0)
        return false;
    const std::string text = GetErrorDescription();
    if (text.empty())
        return false;
    // Truncates to size - 1 bytes: with size 5, "Crc mismatched" becomes "Crc " and a NUL.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

void ZipThrow(int cause, const std::string& fileName)
{
    throw CZipException(cause, fileName);
}

CZipFileException::Cause CZipFileException::ErrnoToCause(int err)
{
    // Several errno values share a cause; EROFS and EEXIST both report accessDenied. Any value not
    // listed is genericException, and 0 is none.
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case EAGAIN: return lockViolation;
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

// The message joins operation, path and the system text for osError. The cause is passed in
// separately and not derived here.
CZipFileException::CZipFileException(Cause cause, int osError, std::string fileName, const std::string& operation)
    : std::runtime_error(operation + " " + fileName + ": " + std::strerror(osError)),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(std::move(fileName))
{
}

void ZipThrowFile(int err, const std::string& path, const std::string& operation)
{
    throw CZipFileException(CZipFileException::ErrnoToCause(err), err, path, operation);
}
