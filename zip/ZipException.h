#pragma once
// Errors of the archive library. CZipException carries a library code and the
// path it concerns; CZipFileException comes from the file layer (open,
// create, read, write) and carries a cause mapped from errno, so a caller can
// tell "disk full" or "access denied" from a damaged archive.
#include <cstdint>
#include <stdexcept>
#include <string>

class CZipException : public std::exception {
public:
    enum : int {
        noError = 0,
        generic = 100,
        badZipFile = 101,
        badCrc = 102,
        noCallback = 103,
        aborted = 104,
        abortedAction = 105,
        abortedSafely = 106,
        nonRemovable = 107,
        tooManyVolumes = 108,
        tooLongFileName = 109,
        badPassword = 110,
        dirWithSize = 111,
        internal = 112,
        notRemoved = 113,
        notRenamed = 114,
        platfNotSupp = 115,
        cdirNotFound = 116,
        // Limits and safety checks of this implementation.
        unsafeName = 117,
        tooLarge = 118,
        tooManyEntries = 119,
        specialFile = 120,
        sizeChanged = 121,
        badAuthCode = 122,  // an AES entry's data fails its authentication code
        // zlib results
        streamEnd = 500,
        needDict = 501,
        errNo = 502,
        streamError = 503,
        dataError = 504,
        memError = 505,
        bufError = 506,
        versionError = 507,
    };

    explicit CZipException(int cause = generic, std::string fileName = {});

    int GetCause() const { return m_iCause; }
    const std::string& GetFileName() const { return m_szFileName; }
    std::string GetErrorDescription() const;
    // Copies at most size - 1 bytes and a terminating NUL; false when there
    // is no buffer or no text.
    bool GetErrorMessage(char* buffer, unsigned size) const;
    const char* what() const noexcept override { return m_what.c_str(); }

    static int ZlibToCode(int zlibResult);
    static std::string DescribeCode(int code, bool noLoop = false);
    static std::string GetSystemErrorText();

    // Public fields, named as the callers know them.
    std::string m_szFileName;
    int m_iCause;

private:
    std::string m_what;
};

// Raises a CZipException (thrown by value).
[[noreturn]] void ZipThrow(int cause, const std::string& fileName = {});

class CZipFileException : public std::runtime_error {
public:
    enum Cause : int {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CZipFileException(Cause cause, int osError, std::string fileName, const std::string& operation);

    Cause GetCause() const { return m_cause; }
    int GetOsError() const { return m_lOsError; }
    const std::string& GetFileName() const { return m_strFileName; }

    static Cause ErrnoToCause(int err);

    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;
};

// Raises the file exception for errno `err` while doing `operation` on `path`.
[[noreturn]] void ZipThrowFile(int err, const std::string& path, const std::string& operation);
