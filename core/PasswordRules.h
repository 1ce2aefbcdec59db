#pragma once
// The program password's rules and messages, one copy for the dialogs and
// tervax-cli: lengths in bytes, the checks of a new password in their
// order, the digest the classic settings keep, and a comparison that takes
// the same time wherever two texts differ.
#include <cstddef>
#include <string>
#include <string_view>

namespace tervax {

struct PasswordRules {
    static constexpr char kWrongPassword[] =
        "You used an incorrect password.\nPassword is Case-sensitive; make sure the Caps lock is off. Avoid any "
        "typos next time you try.";
    static constexpr char kMismatch[] =
        "Password doen't match. Please set a new password again. Make sure you do not forget your password.";
    static constexpr char kTooShort[] = "Password length should be at least 4 characters !";
    static constexpr char kTooLong[] = "Password length should be maximum 56 characters!";
    static constexpr std::size_t kMinLength = 4;
    static constexpr std::size_t kMaxLength = 56;

    // The message of the first rule a new password and its confirmation
    // break (mismatch, too short, too long); nullptr when they pass.
    static const char* CheckNew(std::string_view fresh, std::string_view confirmation);
    // Byte-for-byte equality in time that depends only on the lengths.
    static bool Same(std::string_view a, std::string_view b);
    // 32 lower-case hex characters of the MD5 of the password's bytes.
    static std::string Digest(std::string_view password);
};

}  // namespace tervax
