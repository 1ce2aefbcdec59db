#pragma once
// The encryption of one entry's data, between the compressor and the
// storage: what goes before the data, the data itself in place, and what
// goes after it. One object serves entry after entry of an archive, so no
// allocation is made per entry.
#include <cstdint>
#include <string_view>

class CZipStorage;

class CZipCryptograph {
public:
    virtual ~CZipCryptograph() = default;

    // Bytes the encryption adds to an entry's compressed size.
    virtual std::uint32_t Overhead() const = 0;

    // Writing: puts the header before the data, encrypts the data in
    // place, and ends the entry with its trailer.
    virtual void BeginWrite(std::string_view password, CZipStorage& storage) = 0;
    virtual void Encrypt(char* data, std::uint32_t size) = 0;
    virtual void EndWrite(CZipStorage& storage) = 0;

    // Reading: false when the header shows the password does not fit;
    // EndRead is false when the data is not what was written.
    virtual bool BeginRead(std::string_view password, CZipStorage& storage) = 0;
    virtual void Decrypt(char* data, std::uint32_t size) = 0;
    virtual bool EndRead(CZipStorage& storage) = 0;
};
