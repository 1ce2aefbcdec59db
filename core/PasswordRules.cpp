/*
 * Checks a new password pair in a fixed order (mismatch, then the length bounds in bytes). Same
 * compares texts in a time independent of where they differ, and Digest gives the MD5 hex of a
 * password through CMD5.
 */
#include "core/PasswordRules.h"

#include "core/CMD5.h"

namespace tervax {

const char* PasswordRules::CheckNew(std::string_view fresh, std::string_view confirmation)
{
    // The mismatch is reported before any length rule: "ab" against "abc" gives kMismatch, not
    // kTooShort.
    if (!Same(fresh, confirmation))
        return kMismatch;
    if (fresh.size() < kMinLength)
        return kTooShort;
    if (fresh.size() > kMaxLength)
        return kTooLong;
    return nullptr;
}

bool PasswordRules::Same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // ORs the XOR of every byte pair with no early exit. Only the length check above returns
    // early.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string PasswordRules::Digest(std::string_view password)
{
    CMD5 md5;
    md5.Compute(std::string(password));  // every byte, NULs included
    const char* hex = md5.HexDigest();
    // A null digest becomes an empty string.
    return hex ? std::string(hex) : std::string();
}

}  // namespace tervax
