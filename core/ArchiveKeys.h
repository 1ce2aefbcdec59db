#pragma once
// The program password and the archive key of strong protection, as the
// settings hold them, for the dialogs and tervax-cli alike. While no
// archive key exists the password is kept as its MD5 digest (classic, as
// it always was); once one exists the settings keep only the key sealed
// under the password, and the password is checked by unsealing it.
#include <string>
#include <string_view>

#include "core/CTervaxSettings.h"
#include "core/KeyWrap.h"
#include "zip/ZipSecret.h"

namespace tervax {

struct ArchiveKeys {
    // Whether a program password has been set at all.
    static bool PasswordIsSet(const CTervaxSettings& settings);
    // Checks a typed program password. With an archive key, true only when
    // it unseals the key, which is then given in `key`.
    static bool Verify(const CTervaxSettings& settings, std::string_view typed, CZipSecret* key = nullptr);
    // Empty when the stored key can be tried; otherwise why it cannot (a
    // cost no version of this program writes), for the user.
    static std::string StoredKeyProblem(const CTervaxSettings& settings);
    // After a verified password: a key sealed under a lower cost than new
    // seals get is sealed again under the current one. True when the
    // settings changed (the caller saves them).
    static bool ResealIfOld(CTervaxSettings& settings, std::string_view typed, const CZipSecret& key);
    // A new program password (already checked against the rules and,
    // when one is set, the current one). `key` is the unsealed archive
    // key when there is one: it is sealed again, no archive is rewritten.
    static void SetPassword(CTervaxSettings& settings, std::string_view fresh, const CZipSecret& key,
                            KeyWrap::Cost cost = {});
    // Turns strong protection on with the (verified) program password.
    // Makes the archive key when there is none yet and gives it in
    // `created`; otherwise `key` is the current one.
    static void EnableStrong(CTervaxSettings& settings, std::string_view password, CZipSecret& key, bool& created,
                             KeyWrap::Cost cost = {});
    // New archives go back to the classic format; the key stays, since
    // strong archives still need it.
    static void DisableStrong(CTervaxSettings& settings) { settings.protection = 0; }
    // Whether the archive holds an entry of strong protection.
    static bool IsStrongArchive(const std::string& archivePath);
    // Empty when the recovery key opens the archive's first strong entry;
    // otherwise what stands in the way, for the user.
    static std::string CheckKeyAgainst(const std::string& archivePath, const CZipSecret& key);
    // Seals a recovery key (already normalised) under a new program
    // password and turns strong protection on.
    static void Recover(CTervaxSettings& settings, const CZipSecret& key, std::string_view password,
                        KeyWrap::Cost cost = {});
};

}  // namespace tervax
