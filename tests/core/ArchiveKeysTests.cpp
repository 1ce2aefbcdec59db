// The program password's rules, the recovery key, the sealed archive key
// and their life in the settings.
#include "core/ArchiveKeys.h"
#include "core/KeyWrap.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string_view>
#include <vector>

namespace {

using tervax::ArchiveKeys;
using tervax::KeyWrap;
using tervax::PasswordRules;
using tervax::RecoveryKey;

// The sealing is the same as the program's; only scrypt's cost is lower.
constexpr tervax::KeyWrapCost kQuick{10, 8, 1};

// Reports whether a named value is present under the settings key in the current user's hive. It
// is false both when the key cannot be opened and when the value is missing, so a test can check
// that a save never wrote a value or removed it.
bool ValueExists(const std::string& name)
{
    platform::RegKey key;
    platform::RegValue value;
    return key.Open(platform::Hive::CurrentUser, CTervaxSettings::KeyPath()) == platform::kRegSuccess &&
           key.QueryValue(name, value) == platform::kRegSuccess;
}

}  // namespace

// The cases show the order of the checks. "ab" against "abc" is a mismatch, not too short, so the
// match is checked before the length. The accepted length is 4 to 56 counted in bytes, since the
// two-character, four-byte password passes.
TEST(PasswordRules, NewPasswordChecksInOrder)
{
    struct Case {
        std::string fresh, confirmation;
        const char* message;
    };
    const Case cases[] = {
        {"abc", "abc", PasswordRules::kTooShort},
        {"abcd", "abcd", nullptr},
        {std::string(56, 'x'), std::string(56, 'x'), nullptr},
        {std::string(57, 'x'), std::string(57, 'x'), PasswordRules::kTooLong},
        {"abcdef", "abcdeF", PasswordRules::kMismatch},
        {"ab", "abc", PasswordRules::kMismatch},
        {"", "", PasswordRules::kTooShort},
        {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", nullptr},  // two characters, four bytes
    };
    // EXPECT_EQ compares the const char* pointers, so CheckNew must return the PasswordRules
    // constants themselves, or null when the password is accepted.
    for (const auto& c : cases)
        EXPECT_EQ(PasswordRules::CheckNew(c.fresh, c.confirmation), c.message) << c.fresh;
    EXPECT_TRUE(PasswordRules::Same("abc", "abc"));
    EXPECT_FALSE(PasswordRules::Same("abc", "abd"));
    EXPECT_FALSE(PasswordRules::Same("abc", "abcd"));
    // The digest is the hex MD5 of the text, the same value the CMD5 suite expects for "abc".
    EXPECT_EQ(PasswordRules::Digest("abc"), "9098b617171e5464c43a69093fed6963");
}

TEST(RecoveryKey, IsWrittenForPeopleAndTypoChecked)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const CZipSecret key = RecoveryKey::Generate();
        const std::string text(key.View());
        // A key is groups of five alphabet characters with a dash after each group but the last,
        // so indexes 5, 11, 17 and so on hold dashes.
        ASSERT_EQ(text.size(), RecoveryKey::kTextSize);
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (k % 6 == 5)
                EXPECT_EQ(text[k], '-') << text;
            else
                EXPECT_NE(RecoveryKey::kAlphabet.find(text[k]), std::string_view::npos) << text;
        }
        seen.insert(text);
        // Typed in lower case with blanks for dashes: the same key.
        std::string typed;
        for (char c : text)
            typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(RecoveryKey::Normalise(typed).View(), text);
    }
    // All twenty keys generated in a row must differ.
    EXPECT_EQ(seen.size(), 20u);

    const std::string good(RecoveryKey::Generate().View());
    // Indexes 0, 7, 33 and 34 all hold key characters, never dashes. Changing any one of them to
    // another letter must make Normalise return an empty secret, so the key text carries a check
    // against a single wrong character.
    for (std::size_t at : {0u, 7u, 33u, 34u}) {
        std::string typo = good;
        typo[at] = typo[at] == 'A' ? 'B' : 'A';
        EXPECT_TRUE(RecoveryKey::Normalise(typo).Empty()) << typo;
    }
    // Empty text, a single group, and a key-shaped text of refused characters all give the same
    // empty result.
    for (const char* bad : {"", "ABCDE", "0OOOO-11111-IIIII-22222-33333-44444"})
        EXPECT_TRUE(RecoveryKey::Normalise(bad).Empty()) << bad;
    // One character too many is refused, not trimmed.
    EXPECT_TRUE(RecoveryKey::Normalise(good + "A").Empty());
}

TEST(KeyWrap, OpensOnlyWithItsPasswordAndUnaltered)
{
    const std::string secret = "7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN";
    const std::string sealed = KeyWrap::Wrap(secret, "pass word", kQuick);
    EXPECT_TRUE(KeyWrap::LooksWrapped(sealed));
    // The secret must not appear in plain form inside the sealed text.
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    EXPECT_EQ(KeyWrap::Unwrap(sealed, "pass word").View(), secret);
    EXPECT_NE(KeyWrap::Wrap(secret, "pass word", kQuick), sealed);  // fresh salt and nonce

    // Swapping the "$10$" field for "$11$" changes only the stated cost, and opening must still
    // fail.
    std::string lowered = sealed;  // the cost is bound to the sealed part
    lowered.replace(lowered.find("$10$"), 4, "$11$");
    std::string flipped = sealed;
    // Changing only the last character of the sealed text must also make opening fail.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string value, password;
    };
    // The last case keeps the sealed layout but states a first cost field of 40; it is refused
    // like the others.
    const Case refused[] = {
        {"wrong password", sealed, "pass Word"},
        {"altered sealed byte", flipped, "pass word"},
        {"altered cost", lowered, "pass word"},
        {"not a sealed key", "9098b617171e5464c43a69093fed6963", "pass word"},
        {"unbounded cost", "scrypt-aes256gcm$40$8$1$" + std::string(32, '0') + "$" + std::string(24, '0') + "$" +
                               std::string(80, '0'),
         "pass word"},
    };
    // Every refusal gives an empty secret, the same result as a wrong password.
    for (const auto& c : refused)
        EXPECT_TRUE(KeyWrap::Unwrap(c.value, c.password).Empty()) << c.what;
}

TEST(ArchiveKeys, StrongProtectionLifeInTheSettings)
{
    tervax::test::IsolatedHome home;
    platform::ResetRegistryCache();
    CTervaxSettings settings;
    // With an empty key, SetPassword stores only the classic digest. After saving, Password exists
    // and neither ArchiveKey nor Protection is written.
    ArchiveKeys::SetPassword(settings, "first pw", {});
    ASSERT_TRUE(settings.SaveKeys());
    EXPECT_TRUE(ValueExists("Password"));
    EXPECT_FALSE(ValueExists("ArchiveKey"));  // classic settings stay as they were
    EXPECT_FALSE(ValueExists("Protection"));

    // Turning strong on makes the key, seals it and drops the digest.
    CZipSecret key;
    bool created = false;
    ASSERT_TRUE(ArchiveKeys::Verify(settings, "first pw"));
    // created reports whether a new key was generated, and key receives the archive key in clear.
    ArchiveKeys::EnableStrong(settings, "first pw", key, created, kQuick);
    EXPECT_TRUE(created);
    ASSERT_TRUE(settings.SaveKeys());
    // After the switch the Password value is gone from the store, not just emptied in memory.
    EXPECT_FALSE(ValueExists("Password"));
    // The cache is reset before each load that must see only what was saved.
    platform::ResetRegistryCache();
    CTervaxSettings loaded;
    loaded.LoadKeys();
    EXPECT_EQ(loaded.passwordDigest, "");
    EXPECT_EQ(loaded.protection, 1);
    EXPECT_TRUE(ArchiveKeys::PasswordIsSet(loaded));
    CZipSecret opened;
    // The comparison is case-sensitive: "First pw" does not open the key.
    EXPECT_FALSE(ArchiveKeys::Verify(loaded, "First pw", &opened));
    // Verify's optional third argument receives the unsealed archive key.
    ASSERT_TRUE(ArchiveKeys::Verify(loaded, "first pw", &opened));
    EXPECT_EQ(opened.View(), key.View());

    // A second time keeps the key; a new password seals the same key again.
    CZipSecret again;
    // On settings that are already strong, EnableStrong reports created as false and keeps the
    // stored key.
    ArchiveKeys::EnableStrong(loaded, "first pw", again, created, kQuick);
    EXPECT_FALSE(created);
    // Passing the opened key makes SetPassword seal that same key under the new password. The old
    // password stops working, and no digest comes back.
    ArchiveKeys::SetPassword(loaded, "second pw", opened, kQuick);
    EXPECT_FALSE(ArchiveKeys::Verify(loaded, "first pw"));
    CZipSecret rewrapped;
    ASSERT_TRUE(ArchiveKeys::Verify(loaded, "second pw", &rewrapped));
    EXPECT_EQ(rewrapped.View(), key.View());
    EXPECT_TRUE(loaded.passwordDigest.empty());

    // The program's own exit writes no digest or older key over a key that
    // tervax-cli stored meanwhile.
    CTervaxSettings program;
    // A separate settings object holding a digest exits the way the program does. The sealed key
    // saved earlier must survive, and no Password value may reappear.
    program.passwordDigest = PasswordRules::Digest("first pw");
    program.ExchangeSettings(false);
    EXPECT_FALSE(ValueExists("Password"));
    platform::ResetRegistryCache();
    CTervaxSettings after;
    after.LoadKeys();
    EXPECT_EQ(after.wrappedKey, settings.wrappedKey);

    // Settings lost: the recovery key and a new password bring it back.
    CTervaxSettings fresh;
    EXPECT_FALSE(ArchiveKeys::PasswordIsSet(fresh));
    // The archive key text is itself in recovery-key form, so Normalise accepts it. Recover, given
    // no earlier key, rebuilds sealed settings from it under the new password.
    ArchiveKeys::Recover(fresh, RecoveryKey::Normalise(key.View()), "third pw", CZipSecret(), kQuick);
    CZipSecret recovered;
    ASSERT_TRUE(ArchiveKeys::Verify(fresh, "third pw", &recovered));
    EXPECT_EQ(recovered.View(), key.View());
}

TEST(ArchiveKeys, RecoveryKeepsEveryEarlierKeyAndTheOneKeyRingIsTheKeyAlone)
{
    const CZipSecret first = RecoveryKey::Generate(), second = RecoveryKey::Generate(),
                     third = RecoveryKey::Generate();
    CTervaxSettings settings;
    // Recover returns the key ring it sealed. With no earlier key stored, the ring is the
    // recovered key alone, so Unwrap gives back exactly that key.
    CZipSecret ring = ArchiveKeys::Recover(settings, first, "pw", CZipSecret(), kQuick);
    // One key: sealed as it always was, so older programs read it unchanged.
    EXPECT_EQ(KeyWrap::Unwrap(settings.wrappedKey, "pw").View(), first.View());
    EXPECT_EQ(ArchiveKeys::Current(ring), first.View());
    EXPECT_TRUE(ArchiveKeys::Earlier(ring).empty());

    struct Step {
        const CZipSecret* recovered;
        std::vector<std::string_view> earlier;
    };
    // Earlier lists previous current keys newest first. A key recovered again leaves that list, so
    // each key appears once.
    const Step steps[] = {
        {&second, {first.View()}},
        {&third, {second.View(), first.View()}},
        // A key from before, recovered again, is current again and is kept once.
        {&first, {third.View(), second.View()}},
    };
    for (const Step& step : steps) {
        CZipSecret stored;
        // Each step first opens what is stored and passes it to Recover, so the earlier keys carry
        // over. The sealed result must equal the returned ring.
        ASSERT_TRUE(ArchiveKeys::Verify(settings, "pw", &stored));
        ring = ArchiveKeys::Recover(settings, *step.recovered, "pw", stored, kQuick);
        CZipSecret unsealed;
        ASSERT_TRUE(ArchiveKeys::Verify(settings, "pw", &unsealed));
        EXPECT_EQ(unsealed.View(), ring.View());
        EXPECT_EQ(ArchiveKeys::Current(unsealed), step.recovered->View());
        EXPECT_EQ(ArchiveKeys::Earlier(unsealed), step.earlier);
    }
}

TEST(ArchiveKeys, OnlyTheProgramTurnsStrongProtectionOff)
{
    tervax::test::IsolatedHome home;
    platform::ResetRegistryCache();
    CTervaxSettings settings;
    ArchiveKeys::SetPassword(settings, "pw", {});
    CZipSecret key;
    bool created = false;
    ArchiveKeys::EnableStrong(settings, "pw", key, created, kQuick);
    ASSERT_TRUE(settings.SaveKeys());
    // While strong protection is on, no ProtectionBinding value is saved.
    EXPECT_FALSE(ValueExists("ProtectionBinding"));

    // Edited values: not strong, whatever the number.
    for (const std::int32_t edited : {0, 2, -1}) {
        CTervaxSettings loaded;
        loaded.LoadKeys();
        loaded.protection = edited;
        EXPECT_TRUE(ArchiveKeys::KeepStrongIfChangedOutside(loaded, key)) << edited;
        EXPECT_EQ(loaded.protection, 1);
    }
    // The program's own choice holds, with this key only, and survives a
    // new password; a binding copied beside another key does not.
    ArchiveKeys::DisableStrong(settings, key);
    ASSERT_TRUE(settings.SaveKeys());
    EXPECT_TRUE(ValueExists("ProtectionBinding"));
    platform::ResetRegistryCache();
    CTervaxSettings loaded;
    loaded.LoadKeys();
    // With the same key the binding holds: the call returns false and protection stays 0.
    EXPECT_FALSE(ArchiveKeys::KeepStrongIfChangedOutside(loaded, key));
    EXPECT_EQ(loaded.protection, 0);
    // With any other key the binding does not match, so strong protection is restored.
    EXPECT_TRUE(ArchiveKeys::KeepStrongIfChangedOutside(loaded, RecoveryKey::Generate()));
    // The previous call returned true, which sets protection back to 1, so 0 is set again before
    // the next check.
    loaded.protection = 0;
    // Sealing the same key under a new password keeps the binding valid.
    ArchiveKeys::SetPassword(loaded, "new pw", key, kQuick);
    EXPECT_FALSE(ArchiveKeys::KeepStrongIfChangedOutside(loaded, key));
    CTervaxSettings other;
    ArchiveKeys::SetPassword(other, "pw", {});
    CZipSecret otherKey;
    ArchiveKeys::EnableStrong(other, "pw", otherKey, created, kQuick);
    other.protection = 0;
    // A binding copied from other settings does not match otherKey, so strong protection is kept.
    other.protectionBinding = loaded.protectionBinding;
    EXPECT_TRUE(ArchiveKeys::KeepStrongIfChangedOutside(other, otherKey));
    // Back to strong: the binding goes, and the settings are as before.
    ArchiveKeys::EnableStrong(loaded, "new pw", key, created, kQuick);
    EXPECT_TRUE(loaded.protectionBinding.empty());
}
