#pragma once
// Registry emulation: hives of keys and typed values with the semantics the
// program relies on (case-insensitive names, REG_SZ and REG_DWORD kept
// apart), stored as .reg text files and replaced atomically on every change.
// Status codes are those of the Win32 calls; callers may ignore them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class Hive { CurrentUser, LocalMachine, ClassesRoot };

// Win32 status values.
enum : long {
    kRegSuccess = 0,       // ERROR_SUCCESS
    kRegNotFound = 2,      // ERROR_FILE_NOT_FOUND
    kRegAccessDenied = 5,  // ERROR_ACCESS_DENIED
    kRegInvalidHandle = 6, // ERROR_INVALID_HANDLE: the key is not open
    kRegInvalidParameter = 87, // ERROR_INVALID_PARAMETER: a name the hive file cannot hold
    kRegMoreData = 234,    // ERROR_MORE_DATA
};

enum class RegType : std::uint32_t { None = 0, String = 1 /* REG_SZ */, Dword = 4 /* REG_DWORD */ };

struct RegValue {
    RegType type = RegType::None;
    std::string text;        // REG_SZ data, without the terminating NUL
    std::uint32_t dword = 0; // REG_DWORD data
};

// An open key: RAII, closed when destroyed. Paths are '\'-separated key
// paths below the hive ("software\\Kelmora\\tervax\\Settings").
class RegKey {
public:
    RegKey();
    ~RegKey();
    RegKey(RegKey&&) noexcept;
    RegKey& operator=(RegKey&&) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // RegCreateKeyEx: opens the key, creating every missing level.
    long Create(Hive hive, const std::string& path);
    // Creates or opens a subkey of this (open) key.
    long Create(const RegKey& parent, const std::string& subPath);
    // RegOpenKeyEx: opens an existing key only.
    long Open(Hive hive, const std::string& path);
    long Open(const RegKey& parent, const std::string& subPath);
    void Close();
    bool IsOpen() const;

    long QueryValue(const std::string& name, RegValue& out) const;  // name "" is the default value
    long SetString(const std::string& name, const std::string& text);
    long SetDword(const std::string& name, std::uint32_t value);
    long DeleteValue(const std::string& name);
    long DeleteTree(const std::string& subPath);  // the subkey and everything below it
    long Flush();

    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

    Hive hive() const;
    const std::string& path() const;  // as created, with the stored letter case

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Where the hive files live; used by tests.
std::string HiveFilePath(Hive hive);

// Forgets every cached hive so that the next access reads the files again
// (tests that rewrite a hive file by hand, or change XDG folders).
void ResetRegistryCache();

}  // namespace platform
