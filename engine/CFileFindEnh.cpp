#include "engine/CFileFindEnh.h"

#include <cerrno>

namespace ZipWork {

CFileFindEnh::~CFileFindEnh() { Close(); }

void CFileFindEnh::Close()
{
    if (m_dir)
        closedir(m_dir);
    m_dir = nullptr;
}

bool CFileFindEnh::FindFile(const std::string& folder)
{
    Close();
    m_error = 0;
    m_folder = platform::StripTrailingSlashes(folder);
    m_dir = opendir(m_folder.c_str());
    if (!m_dir) {
        m_error = errno;
        return false;
    }
    return true;
}

bool CFileFindEnh::FindNextFile()
{
    if (!m_dir)
        return false;
    errno = 0;
    const dirent* entry = readdir(m_dir);
    if (!entry) {
        m_error = errno;
        return false;
    }
    m_name = entry->d_name;
    m_statValid = lstat(GetFilePath().c_str(), &m_stat) == 0;
    if (!m_statValid)
        m_error = errno;
    return true;
}

std::string CFileFindEnh::GetFilePath() const
{
    return m_folder == "/" ? "/" + m_name : m_folder + "/" + m_name;
}

bool CFileFindEnh::IsDirectory() const
{
    return m_statValid && S_ISDIR(m_stat.st_mode);
}

platform::PathKind CFileFindEnh::GetKind() const
{
    if (!m_statValid)
        return platform::PathKind::Missing;
    if (S_ISDIR(m_stat.st_mode))
        return platform::PathKind::Folder;
    if (S_ISREG(m_stat.st_mode))
        return platform::PathKind::File;
    if (S_ISLNK(m_stat.st_mode))
        return platform::PathKind::Symlink;
    return platform::PathKind::Special;
}

}  // namespace ZipWork
