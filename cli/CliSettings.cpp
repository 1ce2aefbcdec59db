#include "cli/CliSettings.h"

#include "core/CTervaxSettings.h"
#include "platform/Registry.h"

namespace cli {

namespace {

std::string ReadString(const char* name, const std::string& fallback)
{
    platform::RegKey key;
    if (key.Open(platform::Hive::CurrentUser, CTervaxSettings::KeyPath()) != platform::kRegSuccess)
        return fallback;
    platform::RegValue value;
    if (key.QueryValue(name, value) != platform::kRegSuccess || value.type != platform::RegType::String)
        return fallback;
    return value.text;
}

}  // namespace

std::string ArchivePassword()
{
    const std::string stored = ReadString("ArchivePassword", {});
    return stored.empty() ? std::string(CTervaxSettings::kDefaultArchivePassword) : stored;
}

}  // namespace cli
