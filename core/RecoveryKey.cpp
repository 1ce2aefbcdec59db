/*
 * Makes and checks recovery keys: 28 random 5-bit symbols plus two check symbols, written over the
 * 32-character alphabet in six groups of five joined by dashes. Normalise undoes the grouping and
 * case, rejects unknown characters or a wrong count, and recomputes the check. It then formats
 * anew, so every accepted input yields the one canonical text. Symbol buffers are CZipSecret.
 */
#include "core/RecoveryKey.h"

#include <cctype>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tervax {

namespace {

// Two check characters (10 bits) from SHA-256 of the random part.
void CheckChars(const unsigned char* symbols, unsigned char out[RecoveryKey::kCheckChars])
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(symbols, RecoveryKey::kRandomChars, digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("the check characters of the recovery key cannot be computed");
    // The hash covers the symbol values 0..31, not their characters. Each check symbol is the low
    // five bits of one digest byte, ten bits in all.
    out[0] = static_cast<unsigned char>(digest[0] & 31);
    out[1] = static_cast<unsigned char>(digest[1] & 31);
    CZipSecret::Wipe(digest, sizeof digest);
}

// Writes 30 symbol values (0..31) as the grouped text.
CZipSecret Format(const unsigned char* symbols)
{
    CZipSecret text(RecoveryKey::kTextSize);
    std::size_t at = 0;
    for (std::size_t i = 0; i < RecoveryKey::kRandomChars + RecoveryKey::kCheckChars; ++i) {
        // Dashes go before symbols 5, 10, 15, 20 and 25: 30 characters plus 5 dashes fill the 35
        // bytes.
        if (i && i % RecoveryKey::kGroup == 0)
            text.Data()[at++] = '-';
        text.Data()[at++] = static_cast<unsigned char>(RecoveryKey::kAlphabet[symbols[i]]);
    }
    return text;
}

}  // namespace

CZipSecret RecoveryKey::Generate()
{
    CZipSecret symbols(kRandomChars + kCheckChars);
    // 32 symbols: the low five bits of a random byte are uniform.
    if (RAND_bytes(symbols.Data(), static_cast<int>(kRandomChars)) != 1)
        throw std::runtime_error("the system's random source cannot make a recovery key");
    for (std::size_t i = 0; i < kRandomChars; ++i)
        symbols.Data()[i] &= 31;
    CheckChars(symbols.Data(), symbols.Data() + kRandomChars);
    return Format(symbols.Data());
}

CZipSecret RecoveryKey::Normalise(std::string_view typed)
{
    CZipSecret symbols(kRandomChars + kCheckChars);
    std::size_t count = 0;
    for (char c : typed) {
        if (c == '-' || c == ' ' || c == '\t')
            continue;
        // Lower case maps to upper. Characters outside the alphabet, such as '0', 'O', '1' or 'I',
        // reject the input.
        const auto at = kAlphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // Checking the count before writing stops a 31st symbol from overrunning the buffer.
        if (at == std::string_view::npos || count == kRandomChars + kCheckChars)
            return {};
        symbols.Data()[count++] = static_cast<unsigned char>(at);
    }
    if (count != kRandomChars + kCheckChars)
        return {};
    unsigned char check[kCheckChars];
    CheckChars(symbols.Data(), check);
    // A mistyped symbol passes only when its digest happens to give the same two check symbols, a
    // 1 in 1024 chance.
    if (check[0] != symbols.Data()[kRandomChars] || check[1] != symbols.Data()[kRandomChars + 1])
        return {};
    return Format(symbols.Data());
}

}  // namespace tervax
