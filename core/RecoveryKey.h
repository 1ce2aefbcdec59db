#pragma once
// The archive secret of strong protection, written for people: 28 random
// characters (140 bits) and 2 check characters from an alphabet without
// look-alikes (no 0, O, 1 or I), in six groups of five joined by "-". The
// text itself is the ZIP password of strong archives, so any AES-capable
// zip tool opens them with it.
#include <string_view>

#include "zip/ZipSecret.h"

namespace tervax {

struct RecoveryKey {
    static constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::size_t kRandomChars = 28;
    static constexpr std::size_t kCheckChars = 2;
    static constexpr std::size_t kGroup = 5;
    static constexpr std::size_t kTextSize = 35;  // 30 characters and 5 dashes

    // A new key from the system's random source.
    static CZipSecret Generate();
    // The key as written from what a person typed: letters in either case,
    // dashes and blanks anywhere. Empty when it is not a key or a
    // character was mistyped (the check characters do not match).
    static CZipSecret Normalise(std::string_view typed);
};

}  // namespace tervax
