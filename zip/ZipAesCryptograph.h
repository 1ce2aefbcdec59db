#pragma once
// WinZip AES entry encryption: a random salt and a two-byte password check
// before the data, AES in the format's counter mode (a little-endian
// counter block that starts at 1) over the compressed data, and the first
// ten bytes of an HMAC-SHA1 of the encrypted data after it. Keys come from
// PBKDF2-HMAC-SHA1 with 1000 iterations. Through OpenSSL's libcrypto.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "zip/ZipCryptograph.h"
#include "zip/ZipSecret.h"

class CZipAesKeyCache;

class CZipAesCryptograph : public CZipCryptograph {
public:
    // Strength as the extra field stores it: 1 AES-128, 2 AES-192, 3 AES-256.
    enum : int { aes128 = 1, aes192 = 2, aes256 = 3 };
    static constexpr std::uint32_t kVerifierSize = 2;
    static constexpr std::uint32_t kAuthCodeSize = 10;
    static constexpr int kIterations = 1000;

    explicit CZipAesCryptograph(int strength = aes256);
    ~CZipAesCryptograph() override;
    CZipAesCryptograph(const CZipAesCryptograph&) = delete;
    CZipAesCryptograph& operator=(const CZipAesCryptograph&) = delete;

    static bool IsValidStrength(int strength) { return strength >= aes128 && strength <= aes256; }
    static std::uint32_t KeySize(int strength) { return 8u + 8u * static_cast<std::uint32_t>(strength); }
    static std::uint32_t SaltSize(int strength) { return 4u + 4u * static_cast<std::uint32_t>(strength); }
    static std::uint32_t OverheadOf(int strength) { return SaltSize(strength) + kVerifierSize + kAuthCodeSize; }

    // Switches to another strength between entries.
    void SetStrength(int strength);
    int Strength() const { return m_strength; }

    // Entries' keys come from `cache` (kept by the caller) when it serves
    // their password; null derives every entry's keys here.
    void UseKeyCache(CZipAesKeyCache* cache) { m_cache = cache; }

    std::uint32_t Overhead() const override { return OverheadOf(m_strength); }
    void BeginWrite(std::string_view password, CZipStorage& storage) override;
    // With a salt made ahead (whose keys the cache may already hold); it
    // must never have served another entry.
    void BeginWrite(std::string_view password, CZipStorage& storage, const unsigned char* salt);
    void Encrypt(char* data, std::uint32_t size) override;
    void EndWrite(CZipStorage& storage) override;
    bool BeginRead(std::string_view password, CZipStorage& storage) override;
    void Decrypt(char* data, std::uint32_t size) override;
    bool EndRead(CZipStorage& storage) override;

    // PBKDF2-HMAC-SHA1 (the format's key derivation and its test vectors).
    static void Pbkdf2Sha1(std::string_view password, std::string_view salt, int iterations, unsigned char* out,
                           std::size_t size);
    // An entry's key bytes (AES key, HMAC key, verifier) from the password
    // and its salt; every entry key this process derives goes through here.
    static void DeriveKeys(std::string_view password, int strength, const unsigned char* salt, unsigned char* out,
                           std::size_t size);
    // How many times DeriveKeys ran in this process (tests, profiles).
    static std::uint64_t DerivationCount();

private:
    struct Contexts;
    // Derives the keys from the password and salt; returns the verifier.
    std::uint16_t Start(std::string_view password, const unsigned char* salt);
    void Crypt(unsigned char* data, std::uint32_t size);

    int m_strength;
    CZipAesKeyCache* m_cache = nullptr;
    std::unique_ptr<Contexts> m_ctx;
    CZipSecret m_keys;  // AES key, HMAC key, verifier
    static constexpr unsigned kStreamSize = 1024;  // keystream made 64 blocks at a time
    unsigned char m_counter[16] = {};
    unsigned char m_blocks[kStreamSize] = {};
    unsigned char m_stream[kStreamSize] = {};
    unsigned m_used = kStreamSize;  // keystream bytes of m_stream already used
};
