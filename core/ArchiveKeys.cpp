/*
 * Keeps the program password and the sealed key ring in the settings in step. A typed password is
 * checked by unsealing the ring or, before any key exists, by comparing digests. When the
 * protection value is other than strong and a key is sealed, it carries an HMAC binding keyed by
 * the current key, which KeepStrongIfChangedOutside checks to undo edits made outside the program.
 * The ring is one secret text: the current key first, then earlier keys, separated by newlines.
 * Current, Earlier and KeyFor return views into that text, so they are valid only while the ring
 * lives.
 */
#include "core/ArchiveKeys.h"

#include "core/ArchiveProtection.h"
#include "core/KeyWrap.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "zip/ZipArchive.h"
#include "platform/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tervax {

namespace {

// Keys are split on this character, so a key holding it would be read as two keys.
constexpr char kRingSeparator = '\n';

// The protection value bound to the current key and to the sealed value
// it was chosen with: HMAC-SHA256 in hex. An edited value, or a binding
// copied from other settings, does not match.
std::string ProtectionBinding(const CTervaxSettings& settings, std::string_view current)
{
    const std::string message =
        "tervax protection setting 1\n" + std::to_string(settings.protection) + "\n" + settings.wrappedKey;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // When HMAC fails the binding is empty, and KeepStrongIfChangedOutside treats an empty
    // expected value as a mismatch.
    if (!HMAC(EVP_sha256(), current.data(), static_cast<int>(current.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size))
        return {};
    return platform::ToHex(mac, size);
}

// After every change of the sealed value or of the protection: a choice
// other than strong, with a key, carries its binding; nothing else does.
void Bind(CTervaxSettings& settings, const CZipSecret& ring)
{
    settings.protectionBinding.clear();
    // Strong (1) gets no binding, because it is the value KeepStrongIfChangedOutside restores.
    // Without a sealed value or a ring there is nothing to key the MAC with.
    if (!settings.wrappedKey.empty() && settings.protection != 1 && !ring.Empty())
        settings.protectionBinding = ProtectionBinding(settings, ArchiveKeys::Current(ring));
}

}  // namespace

std::string_view ArchiveKeys::Current(const CZipSecret& ring)
{
    const std::string_view all = ring.View();
    // With one key, find gives npos and substr(0, npos) gives the whole ring. For "A\nB" the
    // result is "A".
    return all.substr(0, all.find(kRingSeparator));
}

std::vector<std::string_view> ArchiveKeys::Earlier(const CZipSecret& ring)
{
    std::vector<std::string_view> keys;
    std::string_view rest = ring.View();
    // Each pass skips past the next separator and takes the text up to the one after it, so
    // "A\nB\nC" yields B, then C. Empty pieces from doubled or trailing separators are dropped.
    for (std::size_t cut = rest.find(kRingSeparator); cut != std::string_view::npos; cut = rest.find(kRingSeparator)) {
        rest.remove_prefix(cut + 1);
        const std::string_view key = rest.substr(0, rest.find(kRingSeparator));
        if (!key.empty())
            keys.push_back(key);
    }
    return keys;
}

std::string_view ArchiveKeys::KeyFor(const CZipSecret& ring, const std::string& archivePath)
{
    const std::string_view current = Current(ring);
    const std::vector<std::string_view> earlier = Earlier(ring);
    // No archive is opened when there is no earlier key or the current key is empty. Otherwise the
    // current key is tried first, then the earlier keys newest first, and the current key is
    // returned when none fits.
    if (earlier.empty() || current.empty() || ArchiveProtection::KeyFits(archivePath, current))
        return current;
    for (const std::string_view key : earlier)
        if (ArchiveProtection::KeyFits(archivePath, key))
            return key;
    return current;
}

bool ArchiveKeys::PasswordIsSet(const CTervaxSettings& settings)
{
    return !settings.passwordDigest.empty() || !settings.wrappedKey.empty();
}

bool ArchiveKeys::Verify(const CTervaxSettings& settings, std::string_view typed, CZipSecret* key)
{
    if (!settings.wrappedKey.empty()) {
        // An empty unsealed result counts as a wrong password, and `key` is written only on
        // success.
        CZipSecret unsealed = KeyWrap::Unwrap(settings.wrappedKey, typed);
        const bool ok = !unsealed.Empty();
        if (ok && key)
            *key = std::move(unsealed);
        return ok;
    }
    // Without a sealed key, `key` is left untouched.
    return PasswordRules::Same(PasswordRules::Digest(typed), settings.passwordDigest);
}

std::string ArchiveKeys::StoredKeyProblem(const CTervaxSettings& settings)
{
    return KeyWrap::CostProblem(settings.wrappedKey);
}

bool ArchiveKeys::ResealIfOld(CTervaxSettings& settings, std::string_view typed, const CZipSecret& key)
{
    // The binding is renewed after resealing because the HMAC message includes wrappedKey.
    if (settings.wrappedKey.empty() || key.Empty() || !KeyWrap::BelowCurrentCost(settings.wrappedKey))
        return false;
    settings.wrappedKey = KeyWrap::Wrap(key.View(), typed);
    Bind(settings, key);
    return true;
}

void ArchiveKeys::SetPassword(CTervaxSettings& settings, std::string_view fresh, const CZipSecret& key,
                              KeyWrap::Cost cost)
{
    // When no ring is given, only the digest is written and any sealed value stays as it was.
    if (settings.wrappedKey.empty() || key.Empty()) {
        settings.passwordDigest = PasswordRules::Digest(fresh);
        return;
    }
    settings.wrappedKey = KeyWrap::Wrap(key.View(), fresh, cost);
    // Once a key is sealed, the password is checked by unsealing it, so the digest is dropped.
    settings.passwordDigest.clear();
    Bind(settings, key);
}

void ArchiveKeys::EnableStrong(CTervaxSettings& settings, std::string_view password, CZipSecret& key, bool& created,
                               KeyWrap::Cost cost)
{
    // An existing key is kept as it is, and `password` is then not used.
    created = settings.wrappedKey.empty();
    if (created) {
        key = RecoveryKey::Generate();
        settings.wrappedKey = KeyWrap::Wrap(key.View(), password, cost);
        settings.passwordDigest.clear();
    }
    settings.protection = 1;
    settings.protectionBinding.clear();
}

void ArchiveKeys::DisableStrong(CTervaxSettings& settings, const CZipSecret& key)
{
    settings.protection = 0;
    // Bind runs after protection is set to 0, because the MAC covers the protection value.
    Bind(settings, key);
}

bool ArchiveKeys::KeepStrongIfChangedOutside(CTervaxSettings& settings, const CZipSecret& key)
{
    if (settings.wrappedKey.empty() || settings.protection == 1)
        return false;
    const std::string expected = key.Empty() ? std::string() : ProtectionBinding(settings, Current(key));
    // The comparison runs in constant time. An empty key, a failed HMAC or a different length all
    // count as a mismatch, which turns strong protection back on.
    if (!expected.empty() && expected.size() == settings.protectionBinding.size() &&
        CRYPTO_memcmp(expected.data(), settings.protectionBinding.data(), expected.size()) == 0)
        return false;
    settings.protection = 1;
    settings.protectionBinding.clear();
    return true;
}

namespace {

// The index of the archive's first strong entry, or -1.
int FirstStrongEntry(CZipArchive& archive)
{
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        CZipFileHeader header;
        // Entries whose info cannot be read are skipped.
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
        // Any failure while opening or scanning reads as not strong.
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
        // Both wrong-key causes give the key message; every other failure is reported as
        // unreadable.
        if (e.m_iCause == CZipException::badPassword || e.m_iCause == CZipException::badAuthCode)
            return "the recovery key does not open " + archivePath;
        return archivePath + " cannot be read: " + e.what();
    } catch (const std::exception& e) {
        archive.CloseArchive(CZipArchive::afAfterException);
        return archivePath + " cannot be read: " + e.what();
    }
}

CZipSecret ArchiveKeys::Recover(CTervaxSettings& settings, const CZipSecret& key, std::string_view password,
                                const CZipSecret& stored, KeyWrap::Cost cost)
{
    std::vector<std::string_view> kept;
    if (!stored.Empty())
        kept.push_back(Current(stored));
    for (const std::string_view earlier : Earlier(stored))
        kept.push_back(earlier);
    // Room for all at once: a growing text would leave copies of keys behind.
    std::string text;
    // The old ring's size already counts its own separators. With key "K" and stored "A\nB" the
    // reserve is 1+3+1=5, exactly "K\nA\nB".
    text.reserve(key.Size() + stored.Size() + 1);
    text.append(key.View());
    for (const std::string_view earlier : kept)
        if (earlier != key.View()) {
            text += kRingSeparator;
            text.append(earlier);
        }
    CZipSecret ring(text);
    // The plain copy is wiped once the ring holds it.
    CZipSecret::Wipe(text);
    settings.wrappedKey = KeyWrap::Wrap(ring.View(), password, cost);
    settings.passwordDigest.clear();
    // A recovered key is there to be used: new archives go under it, not
    // back to the shared classic password.
    settings.protection = 1;
    settings.protectionBinding.clear();
    return ring;
}

}  // namespace tervax
