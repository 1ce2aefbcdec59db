#include "core/ArchiveKeys.h"

#include "core/KeyWrap.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"

namespace tervax {

bool ArchiveKeys::PasswordIsSet(const CTervaxSettings& settings)
{
    return !settings.passwordDigest.empty() || !settings.wrappedKey.empty();
}

bool ArchiveKeys::Verify(const CTervaxSettings& settings, std::string_view typed, CZipSecret* key)
{
    if (!settings.wrappedKey.empty()) {
        CZipSecret unsealed = KeyWrap::Unwrap(settings.wrappedKey, typed);
        const bool ok = !unsealed.Empty();
        if (ok && key)
            *key = std::move(unsealed);
        return ok;
    }
    return PasswordRules::Same(PasswordRules::Digest(typed), settings.passwordDigest);
}

void ArchiveKeys::SetPassword(CTervaxSettings& settings, std::string_view fresh, const CZipSecret& key,
                              KeyWrap::Cost cost)
{
    if (settings.wrappedKey.empty() || key.Empty()) {
        settings.passwordDigest = PasswordRules::Digest(fresh);
        return;
    }
    settings.wrappedKey = KeyWrap::Wrap(key.View(), fresh, cost);
    settings.passwordDigest.clear();
}

void ArchiveKeys::EnableStrong(CTervaxSettings& settings, std::string_view password, CZipSecret& key, bool& created,
                               KeyWrap::Cost cost)
{
    created = settings.wrappedKey.empty();
    if (created) {
        key = RecoveryKey::Generate();
        settings.wrappedKey = KeyWrap::Wrap(key.View(), password, cost);
        settings.passwordDigest.clear();
    }
    settings.protection = 1;
}

void ArchiveKeys::Recover(CTervaxSettings& settings, const CZipSecret& key, std::string_view password,
                          KeyWrap::Cost cost)
{
    settings.wrappedKey = KeyWrap::Wrap(key.View(), password, cost);
    settings.passwordDigest.clear();
}

}  // namespace tervax
