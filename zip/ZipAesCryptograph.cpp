// The SHA-1 block function is deprecated in OpenSSL 3 but public and kept:
// PBKDF2 over it runs several times faster than through the HMAC layer,
// which matters because every entry derives its own keys.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zip/ZipAesCryptograph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "zip/ZipAesKeyCache.h"
#include "zip/ZipException.h"
#include "zip/ZipSha1Lanes.h"
#include "zip/ZipStorage.h"

namespace {

// Every libcrypto failure routed here ends the operation with an internal-error exception instead
// of a partial result.
[[noreturn]] void CryptoFailure()
{
    // libcrypto refused an operation it always does: a broken installation.
    ZipThrow(CZipException::internal);
}

// Counts DeriveKeys calls across all instances; relaxed order is enough because the value is only
// read as a total.
std::atomic<std::uint64_t> g_derivations{0};

}  // namespace

struct CZipAesCryptograph::Contexts {
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // If either allocation or the HMAC fetch failed, whatever was obtained is released and
    // construction fails as out of memory.
    Contexts()
    {
        if (!cipher || !hmac) {
            Free();
            throw std::bad_alloc();
        }
    }
    ~Contexts() { Free(); }
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;
    // Frees the MAC context before the algorithm it was made from, then nulls every pointer.
    void Free()
    {
        EVP_MAC_CTX_free(hmac);
        EVP_MAC_free(mac);
        EVP_CIPHER_CTX_free(cipher);
        hmac = nullptr;
        mac = nullptr;
        cipher = nullptr;
    }
};

// Starts at AES-256 and sizes m_keys for its 2 * 32 + 2 = 66 bytes, the most any strength needs,
// so a later SetStrength never has to grow the buffer; SetStrength then checks the strength that
// was asked for.
CZipAesCryptograph::CZipAesCryptograph(int strength)
    : m_strength(aes256), m_ctx(std::make_unique<Contexts>()), m_keys(2 * KeySize(aes256) + kVerifierSize)
{
    SetStrength(strength);
}

CZipAesCryptograph::~CZipAesCryptograph()
{
    // m_stream holds keystream bytes made from the entry's key, so it is wiped together with the
    // object.
    CZipSecret::Wipe(m_stream, sizeof m_stream);
}

void CZipAesCryptograph::SetStrength(int strength)
{
    // Only 1, 2 or 3 pass; any other value, such as one read from an extra field, throws
    // badZipFile.
    if (!IsValidStrength(strength))
        ZipThrow(CZipException::badZipFile);
    m_strength = strength;
}

namespace {

// Writes SHA-1's five chaining words big-endian; after a block transformed by hand with its
// padding already in place, these words are the digest.
void PutDigest(const SHA_CTX& c, unsigned char* out)
{
    const unsigned h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(h[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(h[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(h[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(h[i]);
    }
}

}  // namespace

void CZipAesCryptograph::Pbkdf2Sha1(std::string_view password, std::string_view salt, int iterations,
                                    unsigned char* out, std::size_t size)
{
    // HMAC-SHA1 with the key's inner and outer pads hashed once; each
    // iteration then hashes one fixed-layout block per pad: the 20-byte
    // value, the 0x80 end mark and the length (64 + 20 bytes, in bits).
    struct State {
        unsigned char key[64] = {};
        unsigned char pad[64] = {};
        unsigned char block[64] = {};
        unsigned char u[20] = {};
        unsigned char t[20] = {};
        SHA_CTX inner{}, outer{}, c{};
        ZipSha1Lanes::Words laneU[ZipSha1Lanes::kMostLanes] = {};
        ZipSha1Lanes::Words laneT[ZipSha1Lanes::kMostLanes] = {};
        ~State() { CZipSecret::Wipe(this, sizeof *this); }
    } st;
    // HMAC keys longer than the 64-byte block are first hashed to 20 bytes; shorter keys are
    // zero-padded.
    if (password.size() > sizeof st.key)
        SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), st.key);
    else if (!password.empty())
        std::memcpy(st.key, password.data(), password.size());
    // The inner pad (key XOR 0x36) is hashed once into st.inner, so each iteration resumes from
    // that saved state instead of hashing the key again.
    for (std::size_t i = 0; i < 64; ++i)
        st.pad[i] = static_cast<unsigned char>(st.key[i] ^ 0x36);
    SHA1_Init(&st.inner);
    SHA1_Update(&st.inner, st.pad, 64);
    for (std::size_t i = 0; i < 64; ++i)
        st.pad[i] = static_cast<unsigned char>(st.key[i] ^ 0x5c);
    SHA1_Init(&st.outer);
    SHA1_Update(&st.outer, st.pad, 64);
    // Fixed padding of the per-iteration block: bytes 0 to 19 take the value, byte 20 takes the
    // end mark, and bytes 62 and 63 take 0x02A0 = 672 = 84 * 8 bits; every byte in between stays
    // zero.
    st.block[20] = 0x80;
    st.block[62] = 0x02;
    st.block[63] = 0xA0;
    // U1 of block `index`, from the salt, into st.u.
    const auto first = [&st, salt](std::uint32_t index) {
        // The block index is appended as four big-endian bytes. Salt plus index has no fixed
        // length, so this first HMAC uses the ordinary update and final calls.
        const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                     static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        st.c = st.inner;
        SHA1_Update(&st.c, salt.data(), salt.size());
        SHA1_Update(&st.c, be, 4);
        SHA1_Final(st.u, &st.c);
        st.c = st.outer;
        SHA1_Update(&st.c, st.u, 20);
        SHA1_Final(st.u, &st.c);
    };
    // With a single iteration T is just U1, so the lanes only pay off from two iterations on.
    const bool lanes = ZipSha1Lanes::Available() && iterations > 1;
    const ZipSha1Lanes::Words inner = {st.inner.h0, st.inner.h1, st.inner.h2, st.inner.h3, st.inner.h4};
    const ZipSha1Lanes::Words outer = {st.outer.h0, st.outer.h1, st.outer.h2, st.outer.h3, st.outer.h4};
    // Block indexes start at 1 and each block yields 20 bytes. AES-256 needs 66 bytes: three whole
    // blocks and 6 bytes of a fourth.
    for (std::uint32_t index = 1; size > 0;) {
        if (lanes) {
            // Up to four blocks side by side, their words in and out big-endian.
            const unsigned count = static_cast<unsigned>(std::min<std::size_t>((size + 19) / 20, ZipSha1Lanes::kMostLanes));
            for (unsigned s = 0; s < count; ++s) {
                first(index + s);
                for (int k = 0; k < 5; ++k)
                    st.laneU[s][k] = st.laneT[s][k] = static_cast<std::uint32_t>(st.u[4 * k]) << 24 |
                                                      static_cast<std::uint32_t>(st.u[4 * k + 1]) << 16 |
                                                      static_cast<std::uint32_t>(st.u[4 * k + 2]) << 8 | st.u[4 * k + 3];
            }
            // Runs the remaining iterations for all count blocks at once, leaving each block's T
            // in laneT.
            ZipSha1Lanes::Iterate(inner, outer, st.laneU, st.laneT, count, iterations);
            for (unsigned s = 0; s < count && size > 0; ++s) {
                for (int k = 0; k < 5; ++k)
                    for (int b = 0; b < 4; ++b)
                        st.t[4 * k + b] = static_cast<unsigned char>(st.laneT[s][k] >> (24 - 8 * b));
                const std::size_t n = std::min<std::size_t>(size, 20);
                std::memcpy(out, st.t, n);
                out += n;
                size -= n;
            }
            index += count;
            continue;
        }
        // One block at a time: T starts as U1 and each later round XORs the next U into it, so T =
        // U1 ^ U2 ^ ... ^ Uc.
        first(index++);
        std::memcpy(st.t, st.u, 20);
        for (int i = 1; i < iterations; ++i) {
            // Because U goes into the pre-padded block, each HMAC takes exactly two transforms
            // from the saved pad states: the inner digest is written back into the block, which
            // then feeds the outer transform.
            std::memcpy(st.block, st.u, 20);
            st.c = st.inner;
            SHA1_Transform(&st.c, st.block);
            PutDigest(st.c, st.block);
            st.c = st.outer;
            SHA1_Transform(&st.c, st.block);
            PutDigest(st.c, st.u);
            for (int k = 0; k < 20; ++k)
                st.t[k] ^= st.u[k];
        }
        // An iterations value of 0 or 1 skips the loop and leaves T equal to U1; only the bytes
        // still needed are copied.
        const std::size_t n = std::min<std::size_t>(size, 20);
        std::memcpy(out, st.t, n);
        out += n;
        size -= n;
    }
}

void CZipAesCryptograph::DeriveKeys(std::string_view password, int strength, const unsigned char* salt,
                                    unsigned char* out, std::size_t size)
{
    g_derivations.fetch_add(1, std::memory_order_relaxed);
    Pbkdf2Sha1(password, {reinterpret_cast<const char*>(salt), SaltSize(strength)}, kIterations, out, size);
}

std::uint64_t CZipAesCryptograph::DerivationCount()
{
    return g_derivations.load(std::memory_order_relaxed);
}

std::uint16_t CZipAesCryptograph::Start(std::string_view password, const unsigned char* salt)
{
    const std::uint32_t keySize = KeySize(m_strength);
    // The AES key, HMAC key and verifier in that order: 16 + 16 + 2 = 34 bytes for AES-128, and 66
    // for AES-256.
    const std::size_t total = 2 * keySize + kVerifierSize;
    // The shared cache is used only when it holds this exact password; otherwise the keys are
    // derived here.
    if (m_cache && m_cache->Serves(password))
        m_cache->Get(m_strength, salt, m_keys.Data(), total);
    else
        DeriveKeys(password, m_strength, salt, m_keys.Data(), total);
    const unsigned char* aesKey = m_keys.Data();
    const unsigned char* macKey = aesKey + keySize;
    // ECB over whole blocks is the building block of the counter mode that Crypt assembles by
    // hand.
    const EVP_CIPHER* cipher = m_strength == aes128   ? EVP_aes_128_ecb()
                               : m_strength == aes192 ? EVP_aes_192_ecb()
                                                      : EVP_aes_256_ecb();
    // Padding is off because Crypt always passes whole 16-byte blocks and needs exactly as many
    // bytes back.
    if (EVP_EncryptInit_ex(m_ctx->cipher, cipher, nullptr, aesKey, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_ctx->cipher, 0) != 1)
        CryptoFailure();
    // A writable array, because the parameter constructor takes a non-const pointer.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(m_ctx->hmac, macKey, keySize, params) != 1)
        CryptoFailure();
    // Resets the counter and marks the stream as spent for each entry, so Crypt's first refill
    // increments the counter to 1 before its first block.
    std::memset(m_counter, 0, sizeof m_counter);
    m_used = kStreamSize;
    const unsigned char* verifier = macKey + keySize;
    // The two verifier bytes that follow the HMAC key, read little-endian.
    return static_cast<std::uint16_t>(verifier[0] | (verifier[1] << 8));
}

void CZipAesCryptograph::Crypt(unsigned char* data, std::uint32_t size)
{
    std::uint32_t i = 0;
    while (i < size) {
        if (m_used == kStreamSize) {
            // The counter is a 128-bit little-endian number; its blocks
            // are encrypted in one call.
            for (unsigned block = 0; block < kStreamSize; block += 16) {
                // Little-endian increment: a byte carries into the next only when it wraps to 0,
                // so FF 00 ... becomes 00 01 ....
                for (unsigned char& b : m_counter)
                    if (++b != 0)
                        break;
                std::memcpy(m_blocks + block, m_counter, sizeof m_counter);
            }
            int produced = 0;
            if (EVP_EncryptUpdate(m_ctx->cipher, m_stream, &produced, m_blocks, kStreamSize) != 1 ||
                produced != static_cast<int>(kStreamSize))
                CryptoFailure();
            m_used = 0;
        }
        // Leftover keystream carries over between calls, so splitting the data differently gives
        // the same output. For example, 1000 bytes and then 100 bytes use the last 24 bytes of the
        // first stream, then 76 bytes of a new stream whose first counter is 65.
        const std::uint32_t n = std::min<std::uint32_t>(size - i, kStreamSize - m_used);
        for (std::uint32_t k = 0; k < n; ++k)
            data[i + k] ^= m_stream[m_used + k];
        m_used += n;
        i += n;
    }
}

void CZipAesCryptograph::BeginWrite(std::string_view password, CZipStorage& storage)
{
    unsigned char salt[16];
    // The buffer fits the largest salt, but only SaltSize bytes are filled.
    if (RAND_bytes(salt, static_cast<int>(SaltSize(m_strength))) != 1)
        CryptoFailure();
    BeginWrite(password, storage, salt);
}

void CZipAesCryptograph::BeginWrite(std::string_view password, CZipStorage& storage, const unsigned char* salt)
{
    unsigned char header[16 + kVerifierSize];
    const std::uint32_t saltSize = SaltSize(m_strength);
    std::memcpy(header, salt, saltSize);
    // Start reads only the salt part of header; the verifier is stored right after it,
    // little-endian.
    const std::uint16_t verifier = Start(password, header);
    header[saltSize] = static_cast<unsigned char>(verifier & 0xFF);
    header[saltSize + 1] = static_cast<unsigned char>(verifier >> 8);
    storage.Write(header, saltSize + kVerifierSize, true);
}

void CZipAesCryptograph::Encrypt(char* data, std::uint32_t size)
{
    auto* p = reinterpret_cast<unsigned char*>(data);
    // Encrypt first, then feed the ciphertext to the MAC, so the authentication code covers the
    // encrypted data.
    Crypt(p, size);
    if (EVP_MAC_update(m_ctx->hmac, p, size) != 1)
        CryptoFailure();
}

void CZipAesCryptograph::EndWrite(CZipStorage& storage)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // HMAC-SHA1 yields 20 bytes, of which only the first kAuthCodeSize = 10 are stored.
    if (EVP_MAC_final(m_ctx->hmac, code, &length, sizeof code) != 1 || length < kAuthCodeSize)
        CryptoFailure();
    storage.Write(code, kAuthCodeSize, true);
}

bool CZipAesCryptograph::BeginRead(std::string_view password, CZipStorage& storage)
{
    unsigned char header[16 + kVerifierSize];
    const std::uint32_t saltSize = SaltSize(m_strength);
    storage.Read(header, saltSize + kVerifierSize, true);
    const std::uint16_t verifier = Start(password, header);
    // A mismatch means a wrong password. A match only makes the password likely, since two bytes
    // agree by chance once in 65536; EndRead's code is the actual check.
    return (header[saltSize] | (header[saltSize + 1] << 8)) == verifier;
}

void CZipAesCryptograph::Decrypt(char* data, std::uint32_t size)
{
    auto* p = reinterpret_cast<unsigned char*>(data);
    // The MAC must see the ciphertext, so it runs before Crypt overwrites the buffer in place.
    if (EVP_MAC_update(m_ctx->hmac, p, size) != 1)
        CryptoFailure();
    Crypt(p, size);
}

bool CZipAesCryptograph::EndRead(CZipStorage& storage)
{
    unsigned char stored[kAuthCodeSize];
    storage.Read(stored, kAuthCodeSize, true);
    unsigned char code[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_final(m_ctx->hmac, code, &length, sizeof code) != 1 || length < kAuthCodeSize)
        CryptoFailure();
    // Constant-time comparison of the stored and computed codes; false means the data or the
    // password does not match.
    return CRYPTO_memcmp(stored, code, kAuthCodeSize) == 0;
}
