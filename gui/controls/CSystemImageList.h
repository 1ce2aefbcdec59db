#pragma once
// The shell's small-icon image list: one index per distinct file icon, so
// that rows can keep icon indices as the Windows list views do. The file
// manager's icon for a path comes from QFileIconProvider; program icons can
// be appended and get indices of their own. Icons and type names are looked
// up once per file type (by name, as the shell does), so that listing
// thousands of paths costs one status call each. GUI thread only.
#include <QIcon>
#include <QSize>
#include <map>
#include <string>
#include <vector>

class CSystemImageList {
public:
    CSystemImageList();
    ~CSystemImageList();
    CSystemImageList(const CSystemImageList&) = delete;
    CSystemImageList& operator=(const CSystemImageList&) = delete;

    // The program-wide list (created on first use; GUI thread only).
    static CSystemImageList& Instance();

    // Index of the icon the file manager shows for the path (looked at on
    // disk); a generic file icon for a path that does not exist.
    int GetIconIndex(const std::string& path);
    // The type name the desktop shows for the path (the MIME type's comment);
    // empty when it has none: missing path or an unknown extension.
    std::string GetTypeName(const std::string& path);

    // Both at once, with one look at the disk.
    struct Kind {
        int icon = -1;
        std::string typeName;
    };
    Kind Describe(const std::string& path);

    // Appends an icon and returns its index.
    int Add(const QIcon& icon);
    QIcon Icon(int index) const;  // null icon for an index out of range
    int Count() const { return static_cast<int>(m_icons.size()); }
    QSize IconSize() const { return QSize(16, 16); }

private:
    struct Cached {
        int icon = -1;
        std::string typeName;
    };
    const Cached& KindOf(const std::string& path);

    std::vector<QIcon> m_icons;
    // By MIME type name, and "*folder", "*missing" and "*missing-name"
    // (type of a missing path: no type name).
    std::map<std::string, Cached, std::less<>> m_byType;
};
