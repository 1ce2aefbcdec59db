/*
 * Reads and writes string values under the program's current-user settings key. A read falls back
 * to the given default when the key cannot be opened, or the value is missing or not a string. The
 * program password is kept only as an MD5 hex digest, and an empty stored archive password means
 * the built-in default.
 */
#include "cli/CliSettings.h"

#include "core/CTervaxSettings.h"
#include "platform/Registry.h"
#include "core/CMD5.h"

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

std::string StoredPasswordDigest() { return ReadString("Password", {}); }

bool StorePasswordDigest(const std::string& digest)
{
    platform::RegKey key;
    if (key.Create(platform::Hive::CurrentUser, CTervaxSettings::KeyPath()) != platform::kRegSuccess)
        return false;
    // Succeeds only if both the write and the flush report success.
    return key.SetString("Password", digest) == platform::kRegSuccess && key.Flush() == platform::kRegSuccess;
}

std::string ArchivePassword()
{
    const std::string stored = ReadString("ArchivePassword", {});
    return stored.empty() ? std::string(CTervaxSettings::kDefaultArchivePassword) : stored;
}

std::string PasswordDigest(const std::string& password)
{
    CMD5 md5;
    md5.Compute(password);
    return md5.HexDigest();
}

}  // namespace cli
