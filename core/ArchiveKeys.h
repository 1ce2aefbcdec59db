#pragma once
// The program password and the archive key of strong protection, as the
// settings hold them, for the dialogs and tervax-cli alike. While no
// archive key exists the password is kept as its MD5 digest (classic, as
// it always was); once one exists the settings keep only the key sealed
// under the password, and the password is checked by unsealing it.
//
// What is sealed is the key ring: the current archive key, then the keys
// that were current before a recovery made another one current, one a line.
// No key is ever dropped, so every archive locked under any of them keeps
// unlocking. With one key the ring is that key alone, as it always was, so
// the settings of one key stay exactly as they were. Where a `key` below is
// unsealed or sealed, it is the whole ring.
#include <string>
#include <string_view>
#include <vector>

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
    // strong archives still need it. With a key, the choice is bound to it
    // (`key`, the unsealed ring), so that only the program makes it.
    static void DisableStrong(CTervaxSettings& settings, const CZipSecret& key);
    // With a key stored, a protection value other than strong that the
    // program did not bind to the key (the settings were edited outside
    // it): strong protection is kept (the setting is turned back to it) and
    // the result is true, for the caller to say so. `key` is the unsealed
    // ring.
    static bool KeepStrongIfChangedOutside(CTervaxSettings& settings, const CZipSecret& key);
    static constexpr const char* kChangedOutside =
        "the protection setting was changed outside the program; strong protection stays on (switch it with "
        "\"tervax-cli protection classic\" or in the window's preferences)";
    // Whether the archive holds an entry of strong protection.
    static bool IsStrongArchive(const std::string& archivePath);
    // Empty when the recovery key opens the archive's first strong entry;
    // otherwise what stands in the way, for the user.
    static std::string CheckKeyAgainst(const std::string& archivePath, const CZipSecret& key);
    // Seals a recovery key (already normalised) under a new program
    // password as the current key, the keys of `stored` (the ring unsealed
    // by the current password; empty when no key was stored) kept after it,
    // and turns strong protection on. The new ring.
    static CZipSecret Recover(CTervaxSettings& settings, const CZipSecret& key, std::string_view password,
                              const CZipSecret& stored, KeyWrap::Cost cost = {});

    // The ring's current key: new archives are written under it, and it is
    // the recovery key shown.
    static std::string_view Current(const CZipSecret& ring);
    // The keys from before, newest first.
    static std::vector<std::string_view> Earlier(const CZipSecret& ring);
    // The key of the ring the archive was written under: an earlier key
    // only when it fits and the current one does not. Throws when the
    // archive cannot be read.
    static std::string_view KeyFor(const CZipSecret& ring, const std::string& archivePath);
};

}  // namespace tervax
