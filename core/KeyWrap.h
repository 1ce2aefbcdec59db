#pragma once
// The archive secret sealed under the program password, the only form in
// which the settings keep it: a key derived from the password with scrypt
// (memory-hard, random salt, its parameters stored beside it) encrypts the
// secret with AES-256-GCM, which also detects a wrong password or an
// altered value. Text form, all in one settings value:
//   scrypt-aes256gcm$<log2 N>$<r>$<p>$<salt hex>$<nonce hex>$<sealed hex>
#include <string>
#include <string_view>

#include "zip/ZipSecret.h"

namespace tervax {

// scrypt's cost: 2^logN * 128 * r bytes of memory (128 MiB by default,
// about a second here). Seals made under a lower cost (2^15 before) still
// open, and are sealed again under this one at the next password entry.
struct KeyWrapCost {
    int logN = 17;
    int r = 8;
    int p = 1;
    // The most a stored value may ask for: what this program writes, and a
    // little room above. A value beyond it was not written by us.
    static constexpr int kMaxLogN = 20;
    static constexpr int kMaxR = 8;
    static constexpr int kMaxP = 1;
};

struct KeyWrap {
    using Cost = KeyWrapCost;

    static std::string Wrap(std::string_view secret, std::string_view password, Cost cost = {});
    // The secret, or empty when the password is wrong or the value is not
    // one this program wrote (the two cannot be told apart by design).
    static CZipSecret Unwrap(std::string_view wrapped, std::string_view password);
    // Whether the text has the form of a wrapped key (not whether it opens).
    static bool LooksWrapped(std::string_view wrapped);
    // Empty when the value's cost is one this program accepts; otherwise
    // why it is refused (checked without deriving anything).
    static std::string CostProblem(std::string_view wrapped);
    // Whether the value was sealed under a lower cost than new seals get.
    static bool BelowCurrentCost(std::string_view wrapped);
};

}  // namespace tervax
