#pragma once
// The traditional PKWARE entry encryption: a 12-byte header before the data
// (ten random bytes and two check bytes, encrypted under the password's
// keys), then the data encrypted byte by byte; nothing after it. Its state
// between bytes (the keys) is open to the paths that decrypt pieces of an
// entry side by side, and to the writer that records it at fixed points.
#include <cstdint>
#include <string_view>

#include "zip/ZipCryptograph.h"
#include "zip/ZipKeyCheckpoints.h"
#include "zip/ZipTraditionalCipher.h"

class CZipFileHeader;

class CZipTraditionalCryptograph : public CZipCryptograph {
public:
    CZipTraditionalCryptograph();
    ~CZipTraditionalCryptograph() override;
    CZipTraditionalCryptograph(const CZipTraditionalCryptograph&) = delete;
    CZipTraditionalCryptograph& operator=(const CZipTraditionalCryptograph&) = delete;

    // The entry the next header is made or checked for: its check bytes
    // (the high bytes of its CRC, or of its DOS time when a descriptor
    // follows the data).
    void ForEntry(const CZipFileHeader& header);

    std::uint32_t Overhead() const override { return ZipTraditionalCipher::kHeaderSize; }
    void BeginWrite(std::string_view password, CZipStorage& storage) override;
    void Encrypt(char* data, std::uint32_t size) override;
    void EndWrite(CZipStorage& /*storage*/) override {}
    bool BeginRead(std::string_view password, CZipStorage& storage) override;
    void Decrypt(char* data, std::uint32_t size) override;
    bool EndRead(CZipStorage& /*storage*/) override { return true; }

    // The keys before the next byte.
    const CZipKeys& Keys() const { return m_keys; }
    // Goes on from a state reached elsewhere (a worker encrypted the data
    // so far, or a batch decrypted it).
    void SetKeys(const CZipKeys& keys) { m_keys = keys; }
    // The keys every entry under `password` starts from.
    CZipKeys PasswordKeys(std::string_view password) const { return ZipTraditionalCipher::PasswordKeys(m_table, password); }
    const std::uint32_t* Table() const { return m_table; }

private:
    const std::uint32_t* m_table;
    CZipKeys m_keys{};
    std::uint16_t m_check = 0;
    // Random bytes for headers, fetched a few hundred headers at a time,
    // each byte handed out once.
    unsigned char m_randomPool[4000] = {};
    std::uint32_t m_randomLeft = 0;
};
