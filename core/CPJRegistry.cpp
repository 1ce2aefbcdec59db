/*
 * Wraps one registry session. SetRoot creates or opens software\<maker>\<program> under a hive,
 * SetSection opens a subkey below it, and the Exchange calls read into or write from the caller's
 * variable, depending on the mode fixed at construction. Any write marks the session dirty, and a
 * dirty program key is flushed before it is replaced and at destruction.
 */
#include "core/CPJRegistry.h"

#include "core/CTervaxSettings.h"

CPJRegistry::CPJRegistry(const std::string& makerKey, const std::string& programName, bool reading)
    : m_makerKey(makerKey), m_programName(programName), m_reading(reading)
{
    SetRoot(platform::Hive::CurrentUser);
}

CPJRegistry::CPJRegistry(const CTervaxSettings& app, bool reading)
    : CPJRegistry(app.makerKey, app.programName, reading)
{
}

CPJRegistry::~CPJRegistry()
{
    if (m_written && m_programKey.IsOpen())
        m_programKey.Flush();
}

long CPJRegistry::SetRoot(platform::Hive hive)
{
    if (m_written && m_programKey.IsOpen())
        m_programKey.Flush();
    m_sectionKey.Close();
    m_programKey.Close();
    // The status is kept so that SetSection and Flush can report why no program key is open.
    m_rootStatus = m_programKey.Create(hive, "software\\" + m_makerKey + "\\" + m_programName);
    return m_rootStatus;
}

long CPJRegistry::SetSection(const std::string& name)
{
    m_sectionKey.Close();
    // Without a program key no section can be made, so the root's failure is returned instead.
    if (!m_programKey.IsOpen())
        return m_rootStatus;
    // When the section cannot be opened the program key takes its place.
    return m_sectionKey.Create(m_programKey, name);
}

platform::RegKey& CPJRegistry::ValueKey()
{
    return m_sectionKey.IsOpen() ? m_sectionKey : m_programKey;
}

long CPJRegistry::ExchangeInt(const std::string& name, std::int32_t& value)
{
    platform::RegKey& key = ValueKey();
    if (m_reading) {
        platform::RegValue stored;
        long status = key.QueryValue(name, stored);
        // A value of another type leaves the caller's variable unchanged, yet the query's success
        // status is still returned.
        if (status == platform::kRegSuccess && stored.type == platform::RegType::Dword)
            value = static_cast<std::int32_t>(stored.dword);
        return status;
    }
    m_written = true;
    return key.SetDword(name, static_cast<std::uint32_t>(value));
}

long CPJRegistry::ExchangeString(const std::string& name, std::string& value)
{
    platform::RegKey& key = ValueKey();
    if (m_reading) {
        platform::RegValue stored;
        long status = key.QueryValue(name, stored);
        if (status == platform::kRegSuccess && stored.type == platform::RegType::String)
            value = stored.text;
        return status;
    }
    m_written = true;
    return key.SetString(name, value);
}

long CPJRegistry::DeleteValue(const std::string& name)
{
    // While reading nothing is removed and success is reported, so shared exchange code can call
    // this in either mode.
    if (m_reading)
        return platform::kRegSuccess;
    m_written = true;
    return ValueKey().DeleteValue(name);
}

long CPJRegistry::Flush()
{
    if (!m_programKey.IsOpen())
        return m_rootStatus;
    // The dirty flag is cleared before the flush, so the destructor does not flush again even if
    // this one fails.
    m_written = false;
    return m_programKey.Flush();
}
