#pragma once
// The program's settings as the application object holds them, and their
// exchange with the registry key software\Kelmora\<program>\Settings of
// HKEY_CURRENT_USER.
// Read once at start, written once at exit.
#include <cstdint>
#include <string>

class CTervaxSettings {
public:
    // The built-in archive password: every archive made so far opens with it.
    static constexpr const char kDefaultArchivePassword[] = "Rxpe4083QWZN71ku905HTB6";
    static constexpr const char kMakerKey[] = "Kelmora";
    static constexpr const char kSection[] = "Settings";
    static constexpr const char kStoreFileName[] = "dataTVS.dat";

    // tervax-cli passes "tervax" so that both programs share one settings key.
    explicit CTervaxSettings(const std::string& programName = "tervax");
    virtual ~CTervaxSettings() = default;

    // reading = true: every setting present with the right type replaces the
    // member; a missing store path gets its default (written at once), and
    // the program path is written under HKEY_LOCAL_MACHINE (unless the
    // Windows 6.0 flag is set) and HKEY_CURRENT_USER.
    // reading = false: writes the settings back (HKEY_CURRENT_USER only).
    void ExchangeSettings(bool reading);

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

    bool windows60;              // skips the machine-wide PathExe write
};
