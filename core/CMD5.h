#pragma once
// MD5 message digest (RFC 1321) of a text, as 32 lower-case hex characters.
// Used for the digest of the program password.
#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
public:
    CMD5();
    virtual ~CMD5();
    CMD5(const CMD5&) = default;
    CMD5& operator=(const CMD5&) = default;

    // Digests the bytes before the terminating NUL. Always succeeds. The text
    // is borrowed: it must outlive this object's use of it.
    bool Compute(const char* text);
    // Digests every byte of `bytes` (which may hold NULs).
    bool Compute(const std::string& bytes);

    // The hex digest, or nullptr before the first Compute. Valid until the
    // next Compute or the end of the object.
    const char* HexDigest() const;
    const unsigned char* Digest() const { return m_valid ? m_digest : nullptr; }

private:
    void Run(const unsigned char* data, std::size_t size);

    bool m_valid = false;
    unsigned char m_digest[16] = {};
    char m_hex[33] = {};
    const char* m_text = nullptr;
};
