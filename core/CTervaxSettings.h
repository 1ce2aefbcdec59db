#pragma once
// The program's settings as the application object holds them, and their
// exchange with the registry key software\Kelmora\<program>\Settings of
// HKEY_CURRENT_USER.
// Read once at start, written once at exit.
#include <cstdint>
#include <string>

class CPJRegistry;

class CTervaxSettings {
public:
    // The built-in archive password: every archive made so far opens with it.
    static constexpr const char kDefaultArchivePassword[] = "Rxpe4083QWZN71ku905HTB6";
    static constexpr const char kMakerKey[] = "Kelmora";
    static constexpr const char kSection[] = "Settings";
    static constexpr const char kStoreFileName[] = "dataTVS.dat";
    // The hot key the program has always answered to.
    static constexpr const char kDefaultHotKey[] = "Ctrl+L";

    // tervax-cli passes "tervax" so that both programs share one settings key.
    explicit CTervaxSettings(const std::string& programName = "tervax");
    virtual ~CTervaxSettings() = default;

    // reading = true: every setting present with the right type replaces the
    // member; a missing store path gets its default (written at once), and
    // the program path is written under HKEY_LOCAL_MACHINE (unless the
    // Windows 6.0 flag is set) and HKEY_CURRENT_USER.
    // reading = false: writes the settings back (HKEY_CURRENT_USER only).
    void ExchangeSettings(bool reading);

    // Only the program password's values (Password, Protection,
    // ArchiveKey, ProtectionBinding): read, or written at once, for tervax-cli and for every
    // change of the archive key, which must be on disk before a strong
    // archive is made with it. SaveKeys is false when it did not get there.
    void LoadKeys();
    bool SaveKeys() const;

    // The registry key of the settings below HKEY_CURRENT_USER.
    static std::string KeyPath(const std::string& programName = "tervax");

    // The default store path: <all users' data folder>/dataTVS.dat.
    static std::string DefaultStorePath();

    std::string makerKey = kMakerKey;
    std::string programName;

    std::string passwordDigest;  // Password: MD5 hex of the program password
    std::string programPath;     // PathExe
    std::string storePath;       // XmlStoragePath
    std::int32_t newFile = 0;    // NewFile: delete after processing
    std::int32_t contextMenu = 0;// ContextMenu
    std::int32_t tray = 1;       // Tray
    std::int32_t startup = 0;    // Startup: start with the session
    // ArchivePassword: read when present, never written back, so the secret
    // reaches the settings file only when someone puts it there on purpose.
    std::string archivePassword = kDefaultArchivePassword;

    // Protection: 1 writes new archives with WinZip AES-256 under the
    // archive key. ArchiveKey: that key sealed under the program password;
    // once it exists it verifies the password and Password is removed.
    // Neither is written while no archive key exists, so classic settings
    // stay as they were.
    std::int32_t protection = 0;
    std::string wrappedKey;
    // ProtectionBinding: with an archive key, a protection other than
    // strong holds only with this MAC under the key (ArchiveKeys), so an
    // edited value cannot turn strong protection off. Written only then:
    // settings without a key or in strong mode never hold it.
    std::string protectionBinding;

    // HotKey: the system-wide key as key names joined by "+" ("Ctrl+L",
    // "Ctrl+Alt+L", "Meta+L"); empty for none. Written only once it was
    // read or changed, so classic settings stay as they were.
    std::string hotKey = kDefaultHotKey;
    bool hotKeyStored = false;
    // GnomeShortcut: 1 has GNOME run the program for the hot key (a custom
    // shortcut), where the desktop offers no other way. Written only once
    // it was read or switched on.
    std::int32_t gnomeShortcut = 0;
    bool gnomeShortcutStored = false;

    bool windows60;              // skips the machine-wide PathExe write

private:
    void ExchangeKeys(CPJRegistry& reg);
    void WriteKeys(CPJRegistry& reg) const;
};
