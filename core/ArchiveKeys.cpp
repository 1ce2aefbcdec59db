#include "core/ArchiveKeys.h"

#include "core/KeyWrap.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "zip/ZipArchive.h"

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

std::string ArchiveKeys::StoredKeyProblem(const CTervaxSettings& settings)
{
    return KeyWrap::CostProblem(settings.wrappedKey);
}

bool ArchiveKeys::ResealIfOld(CTervaxSettings& settings, std::string_view typed, const CZipSecret& key)
{
    if (settings.wrappedKey.empty() || key.Empty() || !KeyWrap::BelowCurrentCost(settings.wrappedKey))
        return false;
    settings.wrappedKey = KeyWrap::Wrap(key.View(), typed);
    return true;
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

namespace {

// The index of the archive's first strong entry, or -1.
int FirstStrongEntry(CZipArchive& archive)
{
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        CZipFileHeader header;
        if (archive.GetEntryInfo(header, i) && header.IsAes())
            return i;
    }
    return -1;
}

}  // namespace

bool ArchiveKeys::IsStrongArchive(const std::string& archivePath)
{
    CZipArchive archive;
    try {
        archive.OpenArchive(archivePath, CZipArchive::zipOpenReadOnly);
        const bool strong = FirstStrongEntry(archive) >= 0;
        archive.CloseArchive();
        return strong;
    } catch (const std::exception&) {
        archive.CloseArchive(CZipArchive::afAfterException);
        return false;
    }
}

std::string ArchiveKeys::CheckKeyAgainst(const std::string& archivePath, const CZipSecret& key)
{
    CZipArchive archive;
    try {
        archive.OpenArchive(archivePath, CZipArchive::zipOpenReadOnly);
        const int index = FirstStrongEntry(archive);
        if (index < 0) {
            archive.CloseArchive();
            return archivePath + " holds no strong entry to check the recovery key against";
        }
        archive.SetArchivePassword(key.View());
        archive.TestEntry(index);
        archive.CloseArchive();
        return {};
    } catch (const CZipException& e) {
        archive.CloseArchive(CZipArchive::afAfterException);
        if (e.m_iCause == CZipException::badPassword || e.m_iCause == CZipException::badAuthCode)
            return "the recovery key does not open " + archivePath;
        return archivePath + " cannot be read: " + e.what();
    } catch (const std::exception& e) {
        archive.CloseArchive(CZipArchive::afAfterException);
        return archivePath + " cannot be read: " + e.what();
    }
}

void ArchiveKeys::Recover(CTervaxSettings& settings, const CZipSecret& key, std::string_view password,
                          KeyWrap::Cost cost)
{
    settings.wrappedKey = KeyWrap::Wrap(key.View(), password, cost);
    settings.passwordDigest.clear();
    // A recovered key is there to be used: new archives go under it, not
    // back to the shared classic password.
    settings.protection = 1;
}

}  // namespace tervax
