#pragma once
// What a job writes and reads archives with, taken from its host once: the
// classic archive password, and the archive key of strong protection when
// the session has one. Strong archives are WinZip AES-256 under that key.
// The host hands over the whole key ring (core/ArchiveKeys): new archives
// go under its current key, and an archive locked under an earlier one is
// read, and its seal checked, with that one (FitTo).
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ArchiveKeys.h"
#include "core/ArchiveProtection.h"

#include "engine/IJobHost.h"
#include "zip/ZipAesKeyCache.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipSecret.h"

namespace engine {

struct ArchiveSecrets {
    std::string classic;
    CZipSecret key;       // empty when this session knows none
    bool strong = false;  // new archives are written under the key
    // The keys from before a recovery, newest first; empty for most users.
    std::vector<CZipSecret> earlier;
    // The keys of the AES entries this job meets, each derived once under
    // `key` and wiped with the job's secrets; null without a key.
    std::unique_ptr<CZipAesKeyCache> entryKeys;

    static ArchiveSecrets From(IJobHost& host)
    {
        ArchiveSecrets secrets;
        secrets.classic = host.ArchivePassword();
        const CZipSecret ring = host.ArchiveKey();
        secrets.key = CZipSecret(tervax::ArchiveKeys::Current(ring));
        for (const std::string_view key : tervax::ArchiveKeys::Earlier(ring))
            secrets.earlier.emplace_back(key);
        secrets.strong = host.StrongProtection();
        if (!secrets.key.Empty())
            secrets.entryKeys = std::make_unique<CZipAesKeyCache>(secrets.key.View());
        return secrets;
    }
    // Before an existing strong archive is read: when the current key is not
    // the one it was written under and an earlier key is, that key becomes
    // this job's key (its entries and its seal are read with it). Nothing
    // changes without earlier keys. Throws when the archive cannot be read.
    void FitTo(const std::string& archivePath)
    {
        if (earlier.empty() || key.Empty() || tervax::ArchiveProtection::KeyFits(archivePath, key.View()))
            return;
        for (auto& other : earlier) {
            if (tervax::ArchiveProtection::KeyFits(archivePath, other.View())) {
                std::swap(key, other);
                entryKeys = std::make_unique<CZipAesKeyCache>(key.View());
                return;
            }
        }
    }
    // From the host, fitted to an archive that is to be read; an archive
    // that cannot be read keeps the current key (its reader says why).
    static ArchiveSecrets For(IJobHost& host, const std::string& archivePath)
    {
        ArchiveSecrets secrets = From(host);
        try {
            secrets.FitTo(archivePath);
        } catch (const std::exception&) {
        }
        return secrets;
    }
    // The password an existing entry opens with.
    std::string_view For(const CZipFileHeader& header) const
    {
        return header.IsAes() ? key.View() : std::string_view(classic);
    }
    // The password new entries are written with.
    std::string_view ForWriting() const { return strong ? key.View() : std::string_view(classic); }
};

// The archive has strong protection and this session has no key for it, or
// another one: the ways back, for the job's row and message.
inline constexpr const char* kNoArchiveKey =
    "the archive has strong protection and its key is not available here (the settings were lost, or the archive "
    "comes from another computer). Restore the key with \"tervax-cli recover\" and the recovery key, or open the "
    "archive with the recovery key in any AES-capable zip tool (7zz x ARCHIVE asks for it; type it exactly as shown). "
    "The archive was kept";
inline constexpr const char* kOtherArchiveKey =
    "the archive has strong protection under another archive key than this computer's (it comes from another "
    "computer, or the key was replaced). Open it with its recovery key in any AES-capable zip tool (7zz x "
    "ARCHIVE asks for it), or make that key this computer's with \"tervax-cli recover\". The archive was kept";

}  // namespace engine
