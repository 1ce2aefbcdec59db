#pragma once
// Settings access for one exchange: opens software\<maker>\<program> under a
// hive, then a section below it, and reads or writes typed values there.
// Every call returns the registry status; callers may ignore it.
#include "platform/Registry.h"

#include <cstdint>
#include <string>

class CTervaxSettings;

class CPJRegistry {
public:
    // Opens the program key under HKEY_CURRENT_USER.
    CPJRegistry(const std::string& makerKey, const std::string& programName, bool reading);
    CPJRegistry(const CTervaxSettings& app, bool reading);
    virtual ~CPJRegistry();  // flushes when anything was written
    CPJRegistry(const CPJRegistry&) = delete;
    CPJRegistry& operator=(const CPJRegistry&) = delete;

    long SetRoot(platform::Hive hive);
    long SetSection(const std::string& name);
    // Reading: stores the value only when it exists as REG_DWORD.
    long ExchangeInt(const std::string& name, std::int32_t& value);
    // Reading: stores the value only when it exists as REG_SZ.
    long ExchangeString(const std::string& name, std::string& value);

    // Writing only: removes the value.
    long DeleteValue(const std::string& name);
    // Writes what was set so far to the disk now.
    long Flush();

    bool IsReading() const { return m_reading; }

private:
    std::string m_makerKey;
    std::string m_programName;
    bool m_reading;
    bool m_written = false;
    platform::RegKey m_programKey;
    platform::RegKey m_sectionKey;  // not open: values go to the program key
    long m_rootStatus = platform::kRegSuccess;

    platform::RegKey& ValueKey();
};
