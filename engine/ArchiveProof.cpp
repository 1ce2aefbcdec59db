/*
 * Decides whether an archive may vouch for removing the user's data, checking the cheapest facts
 * first: an lstat must show a regular file owned by the effective user, then the archive's
 * protection kind must be sealed strong (or classic with Vouched), and, when asked, the seal must
 * hold under the session key. OtherOwner's text is reused inside Doubt's answer, and every reason
 * is a phrase or empty; read errors thrown on the way come back as a "cannot be read" reason.
 */
#include "engine/ArchiveProof.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "core/ArchiveProtection.h"

namespace engine {

namespace {

std::string UserName(uid_t uid)
{
    // A fixed 16384-byte buffer: if the record does not fit or no account exists, the name stays
    // empty and the caller shows the uid alone.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

}  // namespace

std::string ArchiveProof::OtherOwner(const std::string& path)
{
    struct stat st {};
    // lstat judges a link's own owner, not its target's; an unreadable path yields empty here, so
    // Doubt checks readability itself first.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid())
        return {};
    const std::string name = UserName(st.st_uid);
    // Example: uid 1001 with no account name gives "another user (uid 1001)".
    return "another user (" + (name.empty() ? std::string() : name + ", ") + "uid " + std::to_string(st.st_uid) + ")";
}

std::string ArchiveProof::Doubt(const std::string& path, const ArchiveSecrets& secrets, Seal seal, Classic classic)
{
    using tervax::ProtectionKind;
    struct stat st {};
    // A link, folder or missing path is refused before anything of it is opened.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "cannot be read";
    if (const std::string owner = OtherOwner(path); !owner.empty())
        return "belongs to " + owner;
    try {
        switch (tervax::ArchiveProtection::Read(path)) {
        case ProtectionKind::Classic:
            if (classic == Classic::Vouched)
                return {};
            return "has classic protection, which cannot prove what it holds";
        case ProtectionKind::StrongUnsealed:
            return "has no seal, so nothing proves what it holds";
        case ProtectionKind::Mixed:
        case ProtectionKind::BadComment:
            return "was changed after it was locked";
        case ProtectionKind::StrongSealed:
            break;
        }
        // Skipped stops after owner and make-up: a sealed archive passes without the key or its
        // seal being read.
        if (seal == Seal::Skipped)
            return {};
        if (secrets.key.Empty())
            return "is sealed under an archive key this session does not have, so its seal cannot be checked";
        if (!tervax::ArchiveProtection::SealHolds(path, secrets.key.View()))
            return "has a seal that does not prove what it holds (changed after it was locked, or sealed under "
                   "another key)";
    } catch (const std::exception& e) {
        // Errors from reading the archive become a reason instead of leaving Doubt.
        return std::string("cannot be read: ") + e.what();
    }
    return {};
}

}  // namespace engine
