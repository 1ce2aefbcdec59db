#include "gui/controls/CSystemImageList.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

QString FromBytes(const std::string& path) { return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())); }

}  // namespace

CSystemImageList::CSystemImageList() = default;
CSystemImageList::~CSystemImageList() = default;

CSystemImageList& CSystemImageList::Instance()
{
    static CSystemImageList list;
    static const bool cleanupAdded = [] {
        // Icons must go while the GUI still exists, not at process exit.
        qAddPostRoutine([] {
            list.m_icons.clear();
            list.m_byKey.clear();
        });
        return true;
    }();
    (void)cleanupAdded;
    return list;
}

int CSystemImageList::IndexFor(const std::string& key, const QIcon& icon)
{
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end())
        return found->second;
    const int index = Add(icon);
    m_byKey.emplace(key, index);
    return index;
}

int CSystemImageList::GetIconIndex(const std::string& path)
{
    QFileIconProvider provider;
    const QFileInfo info(FromBytes(path));
    if (!info.exists())
        return IndexFor("*file", provider.icon(QAbstractFileIconProvider::File));
    if (info.isDir())
        return IndexFor("*folder", provider.icon(QAbstractFileIconProvider::Folder));
    // One icon per file type, as the provider picks the icon by type.
    const QMimeDatabase mimes;
    const QString type = mimes.mimeTypeForFile(info).name();
    return IndexFor(type.toStdString(), provider.icon(info));
}

std::string CSystemImageList::GetTypeName(const std::string& path)
{
    const QFileInfo info(FromBytes(path));
    if (!info.exists() && !info.isSymLink())
        return {};
    const QMimeDatabase mimes;
    if (info.isDir())
        return mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment().toStdString();
    // By name, like the shell: an unknown extension has no type name.
    const QMimeType type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.comment().toStdString();
}

int CSystemImageList::Add(const QIcon& icon)
{
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

QIcon CSystemImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_icons[static_cast<std::size_t>(index)];
}
