/*
 * Encrypts and decrypts one entry at a time with the traditional cipher. ForEntry sets the check
 * value, BeginWrite or BeginRead then handles the 12-byte header and leaves the keys where the
 * entry's data starts, and Encrypt or Decrypt continue from that state. The keys are wiped when
 * the object is destroyed.
 */
#include "zip/ZipTraditionalCryptograph.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "zip/ZipCodec.h"
#include "zip/ZipException.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipSecret.h"
#include "zip/ZipStorage.h"

void ZipTraditionalCipher::FillRandom(unsigned char* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        // A partial read continues from where it stopped, EINTR retries, and any other error
        // throws.
        const ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ZipThrowFile(errno, "getrandom", "Cannot read random bytes from");
        }
        done += static_cast<std::size_t>(got);
    }
}

CZipTraditionalCryptograph::CZipTraditionalCryptograph() : m_table(ZipCodec::CrcTable()) {}

CZipTraditionalCryptograph::~CZipTraditionalCryptograph()
{
    CZipSecret::Wipe(m_keys.data(), sizeof m_keys);
}

void CZipTraditionalCryptograph::ForEntry(const CZipFileHeader& header)
{
    // With a data descriptor the CRC is not yet known when the header is written, so the
    // modification time serves as the check; otherwise it is the CRC's high 16 bits.
    m_check = header.IsDataDescr() ? header.m_uModTime : static_cast<std::uint16_t>(header.m_uCrc32 >> 16);
}

void CZipTraditionalCryptograph::BeginWrite(std::string_view password, CZipStorage& storage)
{
    unsigned char header[ZipTraditionalCipher::kHeaderSize];
    // Ten bytes from the system's random source: never repeated between
    // headers made in the same second.
    if (m_randomLeft < 10) {
        ZipTraditionalCipher::FillRandom(m_randomPool, sizeof m_randomPool);
        m_randomLeft = sizeof m_randomPool;
    }
    // The pool is consumed 10 bytes at a time from its front; used bytes are zeroed, and the pool
    // is refilled once fewer than 10 remain.
    unsigned char* fresh = m_randomPool + sizeof m_randomPool - m_randomLeft;
    std::memcpy(header, fresh, 10);
    std::memset(fresh, 0, 10);
    m_randomLeft -= 10;
    // Bytes 10 and 11 carry the check value, low byte first.
    header[10] = static_cast<unsigned char>(m_check & 0xFF);
    header[11] = static_cast<unsigned char>(m_check >> 8);
    m_keys = PasswordKeys(password);
    // Encrypting the header advances the keys, so the data's encryption continues from the
    // header's end.
    ZipTraditionalCipher::Crypt<false>(m_keys.data(), m_table, header, sizeof header);
    storage.Write(header, sizeof header, true);
}

void CZipTraditionalCryptograph::Encrypt(char* data, std::uint32_t size)
{
    ZipTraditionalCipher::Crypt<false>(m_keys.data(), m_table, reinterpret_cast<unsigned char*>(data), size);
}

bool CZipTraditionalCryptograph::BeginRead(std::string_view password, CZipStorage& storage)
{
    unsigned char header[ZipTraditionalCipher::kHeaderSize];
    storage.Read(header, sizeof header, true);
    m_keys = PasswordKeys(password);
    ZipTraditionalCipher::Crypt<true>(m_keys.data(), m_table, header, sizeof header);
    // Only the check's high byte is compared; either way, the keys are left at the start of the
    // data.
    return header[11] == static_cast<unsigned char>(m_check >> 8);
}

void CZipTraditionalCryptograph::Decrypt(char* data, std::uint32_t size)
{
    ZipTraditionalCipher::Crypt<true>(m_keys.data(), m_table, reinterpret_cast<unsigned char*>(data), size);
}
