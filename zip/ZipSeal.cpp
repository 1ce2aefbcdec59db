/*
 * Computes, writes and checks the seal of an archive. SealText opens the archive to learn its
 * entries and directory place, and derives a seal key from the caller's key. It feeds an
 * HMAC-SHA256 with a label, the directory's place and bytes, each entry's local header and, for
 * AES entries, its authentication code, all read through a separate descriptor. Write appends the
 * resulting text after the end record and sets that record's comment length to it. Check
 * recomputes the text and compares it with the comment, while Form judges only a comment's shape,
 * without a key.
 */
#include "zip/ZipSeal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <memory>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/UniqueFd.h"
#include "zip/ZipAesCryptograph.h"
#include "zip/ZipArchive.h"
#include "zip/ZipBytes.h"
#include "zip/ZipCheckedMath.h"
#include "zip/ZipException.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSecret.h"
#include "platform/Hex.h"

namespace {

constexpr std::string_view kKeyLabel = "tervax archive seal key 1";
// The explicit length keeps the trailing zero byte, which a view built from the literal alone
// would stop before.
constexpr std::string_view kMacLabel{"tervax archive seal 1\0", 22};
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kHexSize = 2 * kMacSize;
constexpr std::uint32_t kChunk = 1u << 20;

struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

[[noreturn]] void Unreadable(const std::string& path)
{
    ZipThrow(CZipException::badZipFile, path);
}

// pread leaves the descriptor's offset alone. Short reads continue and EINTR retries; end of file
// or any other error makes the archive unreadable.
void ReadAt(int fd, std::uint64_t pos, char* out, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Unreadable(path);
        out += n;
        size -= static_cast<std::size_t>(n);
        pos += static_cast<std::uint64_t>(n);
    }
}

// HMAC-SHA256 fed piece by piece.
class Mac {
public:
    explicit Mac(const unsigned char* key, std::size_t size)
        : m_mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), m_ctx(m_mac ? EVP_MAC_CTX_new(m_mac.get()) : nullptr)
    {
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!m_ctx || EVP_MAC_init(m_ctx.get(), key, size, params) != 1)
            throw std::runtime_error("the archive's seal cannot be computed");
    }
    void Add(const void* data, std::size_t size)
    {
        if (size && EVP_MAC_update(m_ctx.get(), static_cast<const unsigned char*>(data), size) != 1)
            throw std::runtime_error("the archive's seal cannot be computed");
    }
    // The low 32-bit half goes first, then the high half, each as Put32 writes it.
    void Add64(std::uint64_t value)
    {
        char bytes[8];
        ZipBytes::Put32(bytes, static_cast<std::uint32_t>(value));
        ZipBytes::Put32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
        Add(bytes, sizeof bytes);
    }
    void Final(unsigned char* out)
    {
        std::size_t length = 0;
        if (EVP_MAC_final(m_ctx.get(), out, &length, kMacSize) != 1 || length != kMacSize)
            throw std::runtime_error("the archive's seal cannot be computed");
    }

private:
    std::unique_ptr<EVP_MAC, MacFree> m_mac;
    std::unique_ptr<EVP_MAC_CTX, MacFree> m_ctx;
};

// When `comment` is given it receives the archive's comment, so Check reads it from the same open.
std::string SealText(const std::string& path, std::string_view key, std::string* comment)
{
    CZipArchive archive;
    archive.OpenArchive(path, CZipArchive::zipOpenReadOnly);
    struct Closer {
        CZipArchive& a;
        // Closes the archive on every way out of SealText, a throw included.
        ~Closer() { a.CloseArchive(CZipArchive::afAfterException); }
    } closer{archive};
    if (comment)
        *comment = archive.GetGlobalComment();
    const CZipArchive::DirectoryPlace place = archive.GetDirectoryPlace();

    // The seal's own key: the archive key under a label of its own.
    CZipSecret sealKey(kMacSize);
    unsigned int keyLength = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(kKeyLabel.data()), kKeyLabel.size(), sealKey.Data(), &keyLength) ||
        keyLength != kMacSize)
        throw std::runtime_error("the archive's seal cannot be computed");
    Mac mac(sealKey.Data(), sealKey.Size());

    // The archive object supplies the parsed positions; the raw bytes at those positions come from
    // this descriptor.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        Unreadable(path);
    const int count = archive.GetEntryCount();
    mac.Add(kMacLabel.data(), kMacLabel.size());
    // The order of these four values is part of the seal: changing it makes every seal already
    // written fail.
    mac.Add64(static_cast<std::uint64_t>(count));
    mac.Add64(place.offset);
    mac.Add64(place.size);
    mac.Add64(place.bytesBefore);
    std::vector<char> buffer(kChunk);
    // Every place the seal reads is a checked sum: one that wrapped around
    // would read (and seal) other bytes than the entry's.
    const std::uint64_t directory = ZipCheckedMath::Sum({place.bytesBefore, place.offset}, path);
    // Directory bytes go in chunks of at most kChunk. Example: 2.5 MiB is read as 1, 1 and 0.5
    // MiB.
    for (std::uint64_t done = 0; done < place.size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, place.size - done));
        ReadAt(fd.Get(), ZipCheckedMath::Sum({directory, done}, path), buffer.data(), n, path);
        mac.Add(buffer.data(), n);
        done += n;
    }
    for (int i = 0; i < count; ++i) {
        CZipFileHeader header;
        archive.GetEntryInfo(header, i);
        const std::uint64_t start = ZipCheckedMath::Sum({place.bytesBefore, header.m_uOffset}, path);
        char local[ZipRecords::kLocalSize];
        ReadAt(fd.Get(), start, local, sizeof local, path);
        if (ZipBytes::Get32(local) != ZipRecords::kLocalSignature)
            Unreadable(path);
        // The fixed part, plus the name length stored at offset 26 and the extra-field length at
        // offset 28. Example: an 8-byte name and a 20-byte extra field add 28 bytes.
        const std::uint64_t localSize =
            ZipRecords::kLocalSize + std::uint64_t{ZipBytes::Get16(local + 26)} + ZipBytes::Get16(local + 28);
        // The buffer only grows, so a large local header still fits in one read.
        buffer.resize(std::max<std::size_t>(buffer.size(), localSize));
        ReadAt(fd.Get(), start, buffer.data(), localSize, path);
        // The size goes in first so that where one header ends and the next begins is fixed in the
        // MAC.
        mac.Add64(localSize);
        mac.Add(buffer.data(), localSize);
        if (header.IsAes()) {
            // The code is the last kAuthCodeSize bytes of the entry's data, so smaller data cannot
            // hold it.
            if (header.m_uComprSize < CZipAesCryptograph::kAuthCodeSize)
                Unreadable(path);
            char code[CZipAesCryptograph::kAuthCodeSize];
            // The end of the entry's data is start + localSize + compressed size, and the code is
            // read just before it.
            const std::uint64_t end = ZipCheckedMath::Sum({start, localSize, header.m_uComprSize}, path);
            ReadAt(fd.Get(), end - sizeof code, code, sizeof code, path);
            mac.Add(code, sizeof code);
        }
    }
    unsigned char out[kMacSize];
    mac.Final(out);
    // The tag, the version, a colon and the 32 MAC bytes in hex: the shape Form checks.
    return std::string(CZipSeal::kTag) + std::string(CZipSeal::kVersion) + ":" + platform::ToHex(out, sizeof out);
}

}  // namespace

std::string CZipSeal::Compute(const std::string& path, std::string_view key)
{
    return SealText(path, key, nullptr);
}

// The seal is computed before the file is opened for writing, while the archive still ends at its
// end record.
void CZipSeal::Write(const std::string& path, std::string_view key)
{
    const std::string seal = Compute(path, key);
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.Get() < 0)
        throw CZipFileException(CZipFileException::genericException, errno, path, "open");
    const off_t length = ::lseek(fd.Get(), 0, SEEK_END);
    char end[ZipRecords::kEndSize];
    // A file shorter than one end record cannot end with one.
    if (length < static_cast<off_t>(sizeof end))
        Unreadable(path);
    ReadAt(fd.Get(), static_cast<std::uint64_t>(length) - sizeof end, end, sizeof end, path);
    // Only the archive just closed, whose end record is the last thing in it.
    if (ZipBytes::Get32(end) != ZipRecords::kEndSignature || ZipBytes::Get16(end + 20) != 0)
        Unreadable(path);
    char size[2];
    ZipBytes::Put16(size, static_cast<std::uint16_t>(seal.size()));
    // The seal goes after the end record first; then the comment-length field at offset 20 of that
    // record is set to the seal's size, which fits in 16 bits.
    if (::pwrite(fd.Get(), seal.data(), seal.size(), length) != static_cast<ssize_t>(seal.size()) ||
        ::pwrite(fd.Get(), size, sizeof size, length - static_cast<off_t>(sizeof end) + 20) != 2)
        throw CZipFileException(CZipFileException::genericException, errno, path, "write");
}

// Empty gives Missing. A wrong length or prefix, or any character outside 0-9 and a-f (uppercase
// included), gives Malformed; anything else gives Valid, unproven.
CZipSeal::State CZipSeal::Form(const std::string& comment)
{
    if (comment.empty())
        return State::Missing;
    const std::string prefix = std::string(kTag) + std::string(kVersion) + ":";
    if (comment.size() != prefix.size() + kHexSize || comment.compare(0, prefix.size(), prefix) != 0)
        return State::Malformed;
    for (std::size_t i = prefix.size(); i < comment.size(); ++i) {
        const char c = comment[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return State::Malformed;
    }
    return State::Valid;
}

// SealText throws for an unreadable archive. A Missing or Malformed comment is returned as it is,
// with no comparison.
CZipSeal::State CZipSeal::Check(const std::string& path, std::string_view key)
{
    std::string comment;
    const std::string expected = SealText(path, key, &comment);
    const State form = Form(comment);
    if (form != State::Valid)
        return form;
    // Compared in constant time: the seal is a MAC.
    return CRYPTO_memcmp(comment.data(), expected.data(), expected.size()) == 0 ? State::Valid : State::Wrong;
}
