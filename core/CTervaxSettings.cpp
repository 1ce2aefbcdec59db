#include "core/CTervaxSettings.h"

#include "core/CPJRegistry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"

CTervaxSettings::CTervaxSettings(const std::string& name)
    : programName(name), windows60(platform::IsWindows60())
{
}

std::string CTervaxSettings::KeyPath(const std::string& programName)
{
    return std::string("software\\") + kMakerKey + "\\" + programName + "\\" + kSection;
}

std::string CTervaxSettings::DefaultStorePath()
{
    std::string folder = platform::AppDataDir();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + kStoreFileName;
}

void CTervaxSettings::ExchangeSettings(bool reading)
{
    {
        CPJRegistry reg(*this, reading);
        reg.SetSection(kSection);
        reg.ExchangeString("Password", passwordDigest);
        reg.ExchangeInt("NewFile", newFile);
        reg.ExchangeInt("ContextMenu", contextMenu);
        reg.ExchangeInt("Tray", tray);
        reg.ExchangeInt("Startup", startup);
        reg.ExchangeString("XmlStoragePath", storePath);
        if (reading) {
            std::string stored;
            reg.ExchangeString("ArchivePassword", stored);
            // An empty value would write archives nobody can tell from
            // protected ones; it is ignored.
            if (!stored.empty())
                archivePassword = stored;
        }
    }
    if (!reading)
        return;

    if (storePath.empty()) {
        storePath = DefaultStorePath();
        CPJRegistry reg(*this, false);
        reg.SetSection(kSection);
        reg.ExchangeString("XmlStoragePath", storePath);
    }

    programPath = platform::ProgramPath();
    CPJRegistry reg(*this, false);
    if (!windows60) {
        reg.SetRoot(platform::Hive::LocalMachine);
        reg.SetSection(kSection);
        reg.ExchangeString("PathExe", programPath);
    }
    reg.SetRoot(platform::Hive::CurrentUser);
    reg.SetSection(kSection);
    reg.ExchangeString("PathExe", programPath);
}
