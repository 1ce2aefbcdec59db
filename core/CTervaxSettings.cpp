/*
 * Loads and stores the settings members through CPJRegistry, all in the Settings section below the
 * program key. The password values are handled by ExchangeKeys and WriteKeys: LoadKeys and
 * SaveKeys use them on their own, and ExchangeSettings uses them only while no archive key exists,
 * neither in memory nor on disk. Reading also fills in a missing store path and writes the program
 * path.
 */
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
    // For "tervax" this gives software\Kelmora\tervax\Settings.
    return std::string("software\\") + kMakerKey + "\\" + programName + "\\" + kSection;
}

std::string CTervaxSettings::DefaultStorePath()
{
    std::string folder = platform::AppDataDir();
    // A folder that already ends in '/' does not get a second one.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + kStoreFileName;
}

void CTervaxSettings::ExchangeKeys(CPJRegistry& reg)
{
    if (reg.IsReading()) {
        reg.ExchangeString("Password", passwordDigest);
        reg.ExchangeInt("Protection", protection);
        reg.ExchangeString("ArchiveKey", wrappedKey);
        reg.ExchangeString("ProtectionBinding", protectionBinding);
        return;
    }
    WriteKeys(reg);
}

void CTervaxSettings::WriteKeys(CPJRegistry& reg) const
{
    // Without an archive key only the digest is written. Protection, ArchiveKey and
    // ProtectionBinding are left as they are on disk.
    if (wrappedKey.empty()) {
        std::string digest = passwordDigest;
        reg.ExchangeString("Password", digest);
        return;
    }
    // The digest would be a fast offline test of the same password.
    reg.DeleteValue("Password");
    // The values are copied because the exchange calls take non-const references and this method
    // is const.
    std::int32_t mode = protection;
    std::string sealed = wrappedKey;
    reg.ExchangeInt("Protection", mode);
    reg.ExchangeString("ArchiveKey", sealed);
    // An empty binding removes any stored binding instead of writing an empty string.
    if (protectionBinding.empty()) {
        reg.DeleteValue("ProtectionBinding");
    } else {
        std::string binding = protectionBinding;
        reg.ExchangeString("ProtectionBinding", binding);
    }
}

void CTervaxSettings::LoadKeys()
{
    CPJRegistry reg(*this, true);
    reg.SetSection(kSection);
    ExchangeKeys(reg);
}

bool CTervaxSettings::SaveKeys() const
{
    CPJRegistry reg(*this, false);
    // If the section cannot be opened, the save stops before anything is written and reports that
    // the key did not reach the disk.
    if (reg.SetSection(kSection) != platform::kRegSuccess)
        return false;
    WriteKeys(reg);
    return reg.Flush() == platform::kRegSuccess;
}

void CTervaxSettings::ExchangeSettings(bool reading)
{
    // At exit the password's values are written only while no archive key
    // exists anywhere: a sealed key is stored the moment it changes (here
    // or by tervax-cli), and an older value or a digest written over it
    // would undo that change or bring the digest back.
    bool keys = true;
    if (!reading) {
        // A separate object reads the keys now on disk, which tervax-cli may have changed since
        // this process started.
        CTervaxSettings disk(programName);
        disk.makerKey = makerKey;
        disk.LoadKeys();
        // For example, with no key in memory but one written by tervax-cli, keys becomes false,
        // and neither the digest nor that key is touched.
        keys = wrappedKey.empty() && disk.wrappedKey.empty();
    }
    {
        CPJRegistry reg(*this, reading);
        reg.SetSection(kSection);
        if (keys)
            ExchangeKeys(reg);
        reg.ExchangeInt("NewFile", newFile);
        reg.ExchangeInt("ContextMenu", contextMenu);
        reg.ExchangeInt("Tray", tray);
        reg.ExchangeInt("Startup", startup);
        reg.ExchangeString("XmlStoragePath", storePath);
        if (reading) {
            std::string key;
            // hotKeyStored is set only when the value exists. A hot key that was never stored and
            // still has its default is therefore not written at exit.
            if (reg.ExchangeString("HotKey", key) == platform::kRegSuccess) {
                hotKey = key;
                hotKeyStored = true;
            }
        } else if (hotKeyStored || hotKey != kDefaultHotKey) {
            std::string key = hotKey;
            reg.ExchangeString("HotKey", key);
        }
        if (reading) {
            // Records whether the value exists at all, which decides whether it is written back at
            // exit.
            gnomeShortcutStored = reg.ExchangeInt("GnomeShortcut", gnomeShortcut) == platform::kRegSuccess;
        } else if (gnomeShortcutStored || gnomeShortcut != 0) {
            reg.ExchangeInt("GnomeShortcut", gnomeShortcut);
        }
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

    // The default is written at once in its own writing session, so later runs read it back.
    if (storePath.empty()) {
        storePath = DefaultStorePath();
        CPJRegistry reg(*this, false);
        reg.SetSection(kSection);
        reg.ExchangeString("XmlStoragePath", storePath);
    }

    programPath = platform::ProgramPath();
    CPJRegistry reg(*this, false);
    // The machine-wide copy is written first. SetRoot then flushes it and switches to
    // HKEY_CURRENT_USER, where the same value is written again.
    if (!windows60) {
        reg.SetRoot(platform::Hive::LocalMachine);
        reg.SetSection(kSection);
        reg.ExchangeString("PathExe", programPath);
    }
    reg.SetRoot(platform::Hive::CurrentUser);
    reg.SetSection(kSection);
    reg.ExchangeString("PathExe", programPath);
}
