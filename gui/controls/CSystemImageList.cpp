/*
 * Keeps one process-wide list of icons and a cache from file kind to icon index and type name.
 * KindOf classifies a path as a folder, as missing, or by the MIME type of its name, and fills the
 * cache once per kind. GetIconIndex, GetTypeName and Describe all read through that cache. Add
 * appends icons, and each icon's index is its position in the list.
 */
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
    // The lambda runs once, so the post routine is registered only on the first call.
    static const bool cleanupAdded = [] {
        // Icons must go while the GUI still exists, not at process exit.
        qAddPostRoutine([] {
            list.m_icons.clear();
            list.m_byType.clear();
        });
        return true;
    }();
    (void)cleanupAdded;
    return list;
}

const CSystemImageList::Cached& CSystemImageList::KindOf(const std::string& path)
{
    const QFileInfo info(FromBytes(path));
    const QMimeDatabase mimes;
    std::string key;
    QMimeType type;
    if (info.isDir()) {
        key = "*folder";
    } else if (!info.exists() && !info.isSymLink()) {
        key = "*missing";
    } else {
        // By name, like the shell: reading the contents for thousands of
        // paths would stall the window, and an unknown extension has no
        // type name.
        type = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        key = type.name().toStdString();
    }
    // A cached kind returns without asking the icon provider. std::map keeps references to entries
    // valid across later insertions, so the returned references stay usable.
    if (const auto found = m_byType.find(key); found != m_byType.end()) return found->second;

    QFileIconProvider provider;
    Cached kind;
    if (key == "*folder") {
        kind.icon = Add(provider.icon(QAbstractFileIconProvider::Folder));
        kind.typeName = mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment().toStdString();
    } else if (key == "*missing") {
        kind.icon = Add(provider.icon(QAbstractFileIconProvider::File));
    } else {
        // The icon of the first file seen of a type stands for every later file of that type.
        kind.icon = Add(provider.icon(info));
        // An unknown extension gets the default type, which leaves the type name empty.
        if (type.isValid() && !type.isDefault()) kind.typeName = type.comment().toStdString();
    }
    return m_byType.emplace(std::move(key), std::move(kind)).first->second;
}

int CSystemImageList::GetIconIndex(const std::string& path)
{
    return KindOf(path).icon;
}

std::string CSystemImageList::GetTypeName(const std::string& path)
{
    return KindOf(path).typeName;
}

CSystemImageList::Kind CSystemImageList::Describe(const std::string& path)
{
    const Cached& kind = KindOf(path);
    return {kind.icon, kind.typeName};
}

int CSystemImageList::Add(const QIcon& icon)
{
    m_icons.push_back(icon);
    // Indices are positions in the vector and icons are only cleared at shutdown, so earlier
    // indices stay valid.
    return static_cast<int>(m_icons.size()) - 1;
}

QIcon CSystemImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_icons[static_cast<std::size_t>(index)];
}
