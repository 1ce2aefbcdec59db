#pragma once
// Folder search that reports every name in a folder; what each one is
// (lstat: a symbolic link is an entry of its own, never followed) is the
// caller's to ask, once.
#include <dirent.h>

#include <string>

namespace ZipWork {

class CFileFindEnh {
public:
    CFileFindEnh() = default;
    ~CFileFindEnh();
    CFileFindEnh(const CFileFindEnh&) = delete;
    CFileFindEnh& operator=(const CFileFindEnh&) = delete;

    // Starts a search of `folder` (no pattern: every name). False when the
    // folder cannot be opened; errno is kept in LastError().
    bool FindFile(const std::string& folder);
    // Moves to the next entry ("." and ".." included, as a finder reports
    // them). False at the end or on a read error (LastError() != 0).
    bool FindNextFile();
    void Close();

    const std::string& GetFileName() const { return m_name; }
    // The folder being searched, open (-1 when none).
    int FolderFd() const { return m_dir ? ::dirfd(m_dir) : -1; }
    std::string GetFilePath() const;
    bool IsDots() const { return m_name == "." || m_name == ".."; }
    // 0, or the errno of the last failure (open or read).
    int LastError() const { return m_error; }

private:
    DIR* m_dir = nullptr;
    std::string m_folder;
    std::string m_name;
    int m_error = 0;
};

}  // namespace ZipWork
