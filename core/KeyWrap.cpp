/*
 * Seals and opens the archive secret under the program password. DeriveKey stretches the password
 * with scrypt, using a random salt and the costs stored in the text. AES-256-GCM then encrypts the
 * secret, with the first six text fields (scheme, costs, salt, nonce) as associated data, so
 * editing any of them makes Unwrap fail. Parse splits the seven '$' fields, bounds the costs and
 * checks the sizes before any key is derived. CostProblem and BelowCurrentCost read the cost
 * fields without deriving anything.
 */
#include "core/KeyWrap.h"
#include "platform/Hex.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tervax {

namespace {

constexpr std::string_view kScheme = "scrypt-aes256gcm";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// On bad hex `out` is left as it was and false is returned.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out)
{
    const auto bytes = platform::FromHex(hex);
    if (bytes)
        out.assign(bytes->begin(), bytes->end());
    return bytes.has_value();
}

struct Parsed {
    KeyWrap::Cost cost;
    std::vector<unsigned char> salt, nonce, sealed;
    // A view into the parsed text, so it is valid only while that text lives.
    std::string_view header;  // everything the sealed part is bound to
};

bool ParseInt(std::string_view text, int low, int high, int& out)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be the number: "17x" fails because ptr stops before the end, and empty
    // text fails with an error. `out` may already be written when the range check fails.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= low && out <= high;
}

bool Parse(std::string_view text, Parsed& p)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splits at every '$' and at the end, keeping empty fields: "a$$b" gives three parts. A text
    // of seven fields has exactly six '$'.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '$') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // Costs are bounded: a value edited by hand must not make us allocate
    // gigabytes or spin for minutes.
    if (parts.size() != 7 || parts[0] != kScheme || !ParseInt(parts[1], 10, KeyWrapCost::kMaxLogN, p.cost.logN) ||
        !ParseInt(parts[2], 1, KeyWrapCost::kMaxR, p.cost.r) || !ParseInt(parts[3], 1, KeyWrapCost::kMaxP, p.cost.p) ||
        !FromHex(parts[4], p.salt) ||
        !FromHex(parts[5], p.nonce) || !FromHex(parts[6], p.sealed) || p.salt.size() != kSaltSize ||
        p.nonce.size() != kNonceSize || p.sealed.size() <= kTagSize)
        return false;
    // Cuts the last field and the '$' before it. What remains is byte for byte the header Wrap
    // built and bound to the tag.
    p.header = text.substr(0, text.size() - parts[6].size() - 1);
    return true;
}

CZipSecret DeriveKey(std::string_view password, const unsigned char* salt, const KeyWrap::Cost& cost)
{
    CZipSecret key(kKeySize);
    const std::uint64_t n = 1ull << cost.logN;
    // The cap is 128·r·(N+p+2) bytes plus 1 MiB. With the defaults logN 17, r 8, p 1: 128·8·131075
    // = 134,220,800, plus 1,048,576 gives 135,269,376 bytes.
    const std::uint64_t maxMemory = 128ull * static_cast<std::uint64_t>(cost.r) * (n + static_cast<std::uint64_t>(cost.p) + 2) + (1u << 20);
    // A failing derivation throws, and Unwrap does not catch it. Such a failure propagates to the
    // caller instead of looking like a wrong password.
    if (EVP_PBE_scrypt(password.data(), password.size(), salt, kSaltSize, n, static_cast<std::uint64_t>(cost.r),
                       static_cast<std::uint64_t>(cost.p), maxMemory, key.Data(), kKeySize) != 1)
        throw std::runtime_error("the key of the program password cannot be derived (out of memory?)");
    return key;
}

}  // namespace

std::string KeyWrap::Wrap(std::string_view secret, std::string_view password, Cost cost)
{
    unsigned char salt[kSaltSize];
    unsigned char nonce[kNonceSize];
    // A fresh salt and nonce on every call, so sealing the same secret under the same password
    // twice gives different texts.
    if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1)
        throw std::runtime_error("the system's random source cannot seal the archive key");
    const CZipSecret key = DeriveKey(password, salt, cost);
    const std::string header = std::string(kScheme) + "$" + std::to_string(cost.logN) + "$" + std::to_string(cost.r) +
                               "$" + std::to_string(cost.p) + "$" + platform::ToHex(salt, sizeof salt) + "$" +
                               platform::ToHex(nonce, sizeof nonce);
    // GCM output is as long as the input, so the tag goes right after the ciphertext and
    // EncryptFinal writes nothing.
    std::vector<unsigned char> sealed(secret.size() + kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    // The order is required: choose the cipher, set the 12-byte IV length, then give the key and
    // nonce. The header goes in with no output buffer, as associated data, before the secret.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(header.data()),
                          static_cast<int>(header.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sealed.data(), &n, reinterpret_cast<const unsigned char*>(secret.data()),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + n, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + secret.size()) != 1)
        throw std::runtime_error("the archive key cannot be sealed");
    return header + "$" + platform::ToHex(sealed.data(), sealed.size());
}

CZipSecret KeyWrap::Unwrap(std::string_view wrapped, std::string_view password)
{
    Parsed p;
    if (!Parse(wrapped, p))
        return {};
    const CZipSecret key = DeriveKey(password, p.salt.data(), p.cost);
    // Parse guaranteed sealed is longer than the tag, so size is at least one.
    const std::size_t size = p.sealed.size() - kTagSize;
    CZipSecret secret(size);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    // The expected tag must be set before DecryptFinal, which is where a wrong password or an
    // altered header is detected. The partly filled secret is then discarded by returning empty.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), p.nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(p.header.data()),
                          static_cast<int>(p.header.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), secret.Data(), &n, p.sealed.data(), static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, p.sealed.data() + size) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), secret.Data() + n, &last) != 1)
        return {};
    return secret;
}

bool KeyWrap::LooksWrapped(std::string_view wrapped)
{
    Parsed p;
    return Parse(wrapped, p);
}

std::string KeyWrap::CostProblem(std::string_view wrapped)
{
    // Only values of this scheme are judged; any other prefix reports no problem.
    if (wrapped.substr(0, kScheme.size() + 1) != std::string(kScheme) + "$")
        return {};
    // field(i) is the text between the i-th and (i+1)-th '$', running to the end when no later '$'
    // exists. The count of at least three '$' below keeps field(3)'s start search from failing.
    const auto field = [&](int index) {
        std::size_t start = 0;
        for (int i = 0; i < index; ++i)
            start = wrapped.find('$', start) + 1;
        return wrapped.substr(start, wrapped.find('$', start) - start);
    };
    int logN = 0, r = 0, p = 0;
    if (std::count(wrapped.begin(), wrapped.end(), '$') < 3)
        return {};
    // The lower bounds here are 1, so a problem is reported only for a cost above the maxima or a
    // field that is not a number.
    if (ParseInt(field(1), 1, KeyWrapCost::kMaxLogN, logN) && ParseInt(field(2), 1, KeyWrapCost::kMaxR, r) &&
        ParseInt(field(3), 1, KeyWrapCost::kMaxP, p))
        return {};
    return "the stored archive key asks for a cost (scrypt N = 2^" + std::string(field(1)) + ", r = " +
           std::string(field(2)) + ", p = " + std::string(field(3)) + ") above what this program writes (N at most 2^" +
           std::to_string(KeyWrapCost::kMaxLogN) + ", r at most " + std::to_string(KeyWrapCost::kMaxR) +
           ", p at most " + std::to_string(KeyWrapCost::kMaxP) +
           "): the settings were altered. Restore them, or restore the key with the recovery key (tervax-cli recover)";
}

bool KeyWrap::BelowCurrentCost(std::string_view wrapped)
{
    Parsed p;
    const KeyWrapCost current;
    // Only logN and r are compared. A seal with logN 15 and r 8 gives true, while p is not looked
    // at.
    return Parse(wrapped, p) && (p.cost.logN < current.logN || p.cost.r < current.r);
}

}  // namespace tervax
