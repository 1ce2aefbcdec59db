/*
 * Splits a '/'-separated path into directory, file title and extension, and puts the pieces back
 * together. SetFullPath takes what follows the last '/' as the name and what precedes it as the
 * directory, with separators trimmed from both ends of the directory. It keeps a leading '/' only
 * as the absolute flag. GetFileDir and GetFullPath add that root back; GetNoDrive leaves it out.
 */
#include "zip/ZipPathComponent.h"

void CZipPathComponent::RemoveSeparators(std::string& path)
{
    while (!path.empty() && IsSeparator(path.back()))
        path.pop_back();
}

void CZipPathComponent::RemoveSeparatorsLeft(std::string& path)
{
    std::size_t i = 0;
    while (i < path.size() && IsSeparator(path[i]))
        ++i;
    path.erase(0, i);
}

void CZipPathComponent::SetFullPath(const std::string& fullPath)
{
    // Linux paths have no drive and no "\\?\" prefix: the drive part is the
    // root separator of an absolute path.
    m_szPrefix.clear();
    m_szDrive.clear();
    std::string path = fullPath;
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (!path.empty() && path[0] == '/')
        m_szDrive.clear();
    // Leading separators go here and the root comes back from m_bAbsolute, so "/usr//lib/x.so"
    // keeps the directory "usr//lib". Only the outer separators are trimmed.
    RemoveSeparatorsLeft(dir);
    RemoveSeparators(dir);
    m_szDirectory = dir;
    // The extension follows the last dot; a leading dot belongs to the title.
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" gives title "a.tar" and extension "gz". ".profile" (dot at 0) is all title.
    // "name." gives title "name" and an empty extension, so GetFileName returns "name" without the
    // dot.
    if (dot == std::string::npos || dot == 0) {
        m_szFileTitle = name;
        m_szFileExt.clear();
    } else {
        m_szFileTitle = name.substr(0, dot);
        m_szFileExt = name.substr(dot + 1);
    }
    m_bAbsolute = !fullPath.empty() && fullPath[0] == '/';
}

std::string CZipPathComponent::GetFileName() const
{
    return m_szFileExt.empty() ? m_szFileTitle : m_szFileTitle + "." + m_szFileExt;
}

std::string CZipPathComponent::GetFileDir() const
{
    return (m_bAbsolute ? std::string("/") : std::string()) + m_szDirectory;
}

std::string CZipPathComponent::GetFullPath() const
{
    const std::string dir = GetFileDir();
    const std::string name = GetFileName();
    if (dir.empty())
        return name;
    if (name.empty())
        return dir;
    // A file at the root gives dir "/", so "/a.txt" is built rather than "//a.txt".
    return dir == "/" ? dir + name : dir + "/" + name;
}

std::string CZipPathComponent::GetNoDrive() const
{
    const std::string name = GetFileName();
    if (m_szDirectory.empty())
        return name;
    return name.empty() ? m_szDirectory : m_szDirectory + "/" + name;
}
