/*
 * Wraps opendir/readdir as a finder: FindFile opens a folder, closing any earlier search;
 * FindNextFile steps through names; GetFilePath joins folder and current name.
 */
#include "engine/CFileFindEnh.h"

#include <cerrno>

#include "platform/FileUtil.h"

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
    // Cleared so that the end of the folder (null with errno 0) is told apart from a read error.
    errno = 0;
    const dirent* entry = readdir(m_dir);
    if (!entry) {
        m_error = errno;
        return false;
    }
    m_name = entry->d_name;
    return true;
}

std::string CFileFindEnh::GetFilePath() const
{
    // The root is not doubled: "/" and "etc" give "/etc".
    return m_folder == "/" ? "/" + m_name : m_folder + "/" + m_name;
}

}  // namespace ZipWork
