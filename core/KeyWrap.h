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

// scrypt's cost: 2^logN * 128 * r bytes of memory (32 MiB by default).
struct KeyWrapCost {
    int logN = 15;
    int r = 8;
    int p = 1;
};

struct KeyWrap {
    using Cost = KeyWrapCost;

    static std::string Wrap(std::string_view secret, std::string_view password, Cost cost = {});
    // The secret, or empty when the password is wrong or the value is not
    // one this program wrote (the two cannot be told apart by design).
    static CZipSecret Unwrap(std::string_view wrapped, std::string_view password);
    // Whether the text has the form of a wrapped key (not whether it opens).
    static bool LooksWrapped(std::string_view wrapped);
};

}  // namespace tervax
