#include "zip/ZipAesCryptograph.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "zip/ZipException.h"
#include "zip/ZipStorage.h"

namespace {

[[noreturn]] void CryptoFailure()
{
    // libcrypto refused an operation it always does: a broken installation.
    ZipThrow(CZipException::internal);
}

}  // namespace

struct CZipAesCryptograph::Contexts {
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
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

CZipAesCryptograph::CZipAesCryptograph(int strength)
    : m_strength(aes256), m_ctx(std::make_unique<Contexts>()), m_keys(2 * KeySize(aes256) + kVerifierSize)
{
    SetStrength(strength);
}

CZipAesCryptograph::~CZipAesCryptograph()
{
    CZipSecret::Wipe(m_stream, sizeof m_stream);
}

void CZipAesCryptograph::SetStrength(int strength)
{
    if (!IsValidStrength(strength))
        ZipThrow(CZipException::badZipFile);
    m_strength = strength;
}

void CZipAesCryptograph::Pbkdf2Sha1(std::string_view password, std::string_view salt, int iterations,
                                    unsigned char* out, std::size_t size)
{
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                          EVP_sha1(), static_cast<int>(size), out) != 1)
        CryptoFailure();
}

std::uint16_t CZipAesCryptograph::Start(std::string_view password, const unsigned char* salt)
{
    const std::uint32_t keySize = KeySize(m_strength);
    const std::size_t total = 2 * keySize + kVerifierSize;
    Pbkdf2Sha1(password, {reinterpret_cast<const char*>(salt), SaltSize(m_strength)}, kIterations, m_keys.Data(), total);
    const unsigned char* aesKey = m_keys.Data();
    const unsigned char* macKey = aesKey + keySize;
    const EVP_CIPHER* cipher = m_strength == aes128   ? EVP_aes_128_ecb()
                               : m_strength == aes192 ? EVP_aes_192_ecb()
                                                      : EVP_aes_256_ecb();
    if (EVP_EncryptInit_ex(m_ctx->cipher, cipher, nullptr, aesKey, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_ctx->cipher, 0) != 1)
        CryptoFailure();
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(m_ctx->hmac, macKey, keySize, params) != 1)
        CryptoFailure();
    std::memset(m_counter, 0, sizeof m_counter);
    m_used = kStreamSize;
    const unsigned char* verifier = macKey + keySize;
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
        const std::uint32_t n = std::min<std::uint32_t>(size - i, kStreamSize - m_used);
        for (std::uint32_t k = 0; k < n; ++k)
            data[i + k] ^= m_stream[m_used + k];
        m_used += n;
        i += n;
    }
}

void CZipAesCryptograph::BeginWrite(std::string_view password, CZipStorage& storage)
{
    unsigned char header[16 + kVerifierSize];
    const std::uint32_t saltSize = SaltSize(m_strength);
    if (RAND_bytes(header, static_cast<int>(saltSize)) != 1)
        CryptoFailure();
    const std::uint16_t verifier = Start(password, header);
    header[saltSize] = static_cast<unsigned char>(verifier & 0xFF);
    header[saltSize + 1] = static_cast<unsigned char>(verifier >> 8);
    storage.Write(header, saltSize + kVerifierSize, true);
}

void CZipAesCryptograph::Encrypt(char* data, std::uint32_t size)
{
    auto* p = reinterpret_cast<unsigned char*>(data);
    Crypt(p, size);
    if (EVP_MAC_update(m_ctx->hmac, p, size) != 1)
        CryptoFailure();
}

void CZipAesCryptograph::EndWrite(CZipStorage& storage)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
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
    return (header[saltSize] | (header[saltSize + 1] << 8)) == verifier;
}

void CZipAesCryptograph::Decrypt(char* data, std::uint32_t size)
{
    auto* p = reinterpret_cast<unsigned char*>(data);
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
    return CRYPTO_memcmp(stored, code, kAuthCodeSize) == 0;
}
