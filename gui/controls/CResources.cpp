/*
 * Maps resource numbers to icons, strings and the help page. Icons go through a fixed
 * number-to-name table and load an SVG from the Qt resource system. HelpFilePath prefers an
 * installed copy of the help page, found relative to the running executable. Otherwise it writes
 * the built-in page to the user's data folder, rewriting the file only when its bytes differ.
 */
#include "gui/controls/CResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>

namespace {

struct IconEntry {
    int id;
    const char* name;
};

constexpr IconEntry kIcons[] = {
    {Res::IDR_MAINFRAME, "program"}, {Res::IDI_QUIT, "quit"},         {Res::IDI_REMOVE, "remove"},
    {Res::IDI_PREFERENCES, "preferences"}, {Res::IDI_HELP, "help"}, {Res::IDI_OK, "ok"},
    {Res::IDI_LOCKED, "locked"},     {Res::IDI_UNLOCKED, "unlocked"}, {Res::IDI_ADD_FILE, "addfile"},
    {Res::IDI_ADD_FOLDER, "addfolder"},
};

const char* NameOf(int id)
{
    // A linear search over the table; an unknown number yields null, which callers turn into an
    // empty path or a null icon.
    for (const IconEntry& entry : kIcons)
        if (entry.id == id)
            return entry.name;
    return nullptr;
}

QString DataHome()
{
    const char* env = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is honoured, as the XDG base directory rule requires; an unset, empty
    // or relative value falls back to ~/.local/share.
    if (env && *env == '/')
        return QString::fromLocal8Bit(env);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

}  // namespace

QString CResources::IconPath(int id)
{
    const char* name = NameOf(id);
    if (!name)
        return {};
    return QStringLiteral(":/tervax/icons/%1.svg").arg(QLatin1String(name));
}

QIcon CResources::Icon(int id)
{
    const QString path = IconPath(id);
    if (path.isEmpty())
        return {};
    return QIcon(path);
}

QIcon CResources::Icon(const QString& name)
{
    for (const IconEntry& entry : kIcons)
        if (name == QLatin1String(entry.name))
            return Icon(entry.id);
    return {};
}

QString CResources::String(int id)
{
    switch (id) {
    case Res::IDS_BANNER_TEXT:
        return QStringLiteral("Verrouiller/Déverrouiller vos fichiers et dossiers facilement !");
    case Res::IDS_CONTEXT_MENU:
        return QStringLiteral("Verrouiller/Déverrouiller avec Tervax Security");
    default:
        return {};
    }
}

std::string CResources::HelpPage()
{
    QFile file(QStringLiteral(":/tervax/tervax-help.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Built from pointer and length, so any bytes after a zero byte are kept.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string CResources::HelpFilePath()
{
    // Installed beside the program's data: <prefix>/bin/tervax and
    // <prefix>/share/doc/tervax/tervax-help.html (the build tree is laid out
    // the same way). Documentation may be left out of an installation, so
    // the built-in copy below stays the fallback.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // An empty canonical path, for instance when /proc cannot be read, skips straight to the
    // written copy.
    if (!exe.isEmpty()) {
        const QString installed =
            QFileInfo(exe).absolutePath() + QStringLiteral("/../share/doc/tervax/tervax-help.html");
        if (QFileInfo(installed).isFile())
            return QFileInfo(installed).absoluteFilePath().toStdString();
    }
    // Otherwise our own copy in the user's data folder, rewritten when it
    // differs from the page built into the program.
    const std::string page = HelpPage();
    if (page.empty())
        return {};
    const QString folder = DataHome() + QStringLiteral("/Kelmora");
    const QString target = folder + QStringLiteral("/tervax-help.html");
    QFile existing(target);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = existing.readAll();
        // Sizes are compared first, so a different length avoids the full byte comparison.
        if (bytes.size() == static_cast<qsizetype>(page.size()) && bytes == QByteArray::fromStdString(page))
            return target.toStdString();
    }
    if (!QDir().mkpath(folder))
        return {};
    QSaveFile out(target);  // temporary file + rename
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(page.data(), static_cast<qint64>(page.size()));
    // commit renames the temporary file over the target only if every write succeeded, so a failed
    // write leaves any old copy in place.
    if (!out.commit())
        return {};
    return target.toStdString();
}
