/*
 * Keeps the user's 32-byte secret for work-file MACs. Load returns it from a cache keyed by path,
 * or on first use has MakeKey create it and then ReadKey read it back. ReadKey refuses anything
 * but a regular, private file of this user's of exactly 32 bytes. Mac and Verify compute and
 * compare HMAC-SHA256 under the secret, and Nonce gives 16 random bytes in hex. Ready and Mac
 * cleanse their copy of the key after use, and MakeKey cleanses its fresh bytes.
 */
#include "engine/HelperKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/FileSystemKind.h"
#include "platform/FileUtil.h"
#include "platform/MoveNoReplace.h"
#include "platform/UniqueFd.h"
#include "platform/XdgDirs.h"
#include "platform/Hex.h"

namespace engine {

namespace {

constexpr std::size_t kKeySize = 32;
using Key = std::array<unsigned char, kKeySize>;

// Loaded once per settings folder (tests change it between cases).
std::mutex g_keysMutex;
// Guarded by g_keysMutex. Load holds that lock while it makes and reads the file, so two threads
// of one process never both try to make the key.
std::map<std::string, Key> g_keys;

// Reads the secret, checking that it is the user's own and no one else's.
bool ReadKey(const std::string& path, Key& key, std::string& error)
{
    // O_NOFOLLOW refuses a symbolic link at the key's name. O_NONBLOCK keeps open from hanging on
    // a FIFO put there, which the S_ISREG check below then rejects.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        error = "the program's key for its work files (" + path + ") cannot be read: " + platform::ErrnoText(errno);
        return false;
    }
    // Any group or other permission bit fails this check: mode 0640 gives 0640 & 077 = 040, not 0.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = "the program's key for its work files (" + path +
                ") is not a private file of this user's (it must be owned by the user, mode 0600); remove it and "
                "try again";
        return false;
    }
    std::size_t got = 0;
    // Loops because read may return fewer bytes than asked. It stops at end of file or on an error
    // other than EINTR, which leaves got short of 32.
    while (got < kKeySize) {
        const ssize_t n = ::read(fd.Get(), key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Both the bytes read and the size from fstat must be exactly 32, so a longer file is rejected
    // rather than used for its first 32 bytes.
    if (got != kKeySize || st.st_size != static_cast<off_t>(kKeySize)) {
        error = "the program's key for its work files (" + path + ") is damaged; remove it and try again";
        return false;
    }
    return true;
}

// Makes the secret under a name of its own and moves it into place without
// replacing one another process made first. False with errno set.
bool MakeKey(const std::string& path)
{
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
        errno = EIO;
        return false;
    }
    // The process id keeps two processes making the key at once from writing the same temporary
    // file; pid 4242 gives "work-files.key.new4242".
    const std::string temp = path + ".new" + std::to_string(::getpid());
    platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        return false;
    const bool written = ::write(fd.Get(), fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                         platform::FsyncFd(fd.Get());
    OPENSSL_cleanse(fresh.data(), fresh.size());
    fd.Reset();
    // On any failure the temporary file is removed and errno restored. EEXIST from the move means
    // another process placed its key first, so true is returned and Load reads that file instead.
    if (!written || platform::MoveNoReplace(temp, path) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return err == EEXIST;  // another process made it first: read that one
    }
    platform::FsyncParentDir(path);
    return true;
}

bool Load(Key& key, std::string& error)
{
    const std::string path = HelperKey::Path();
    std::lock_guard guard(g_keysMutex);
    if (const auto found = g_keys.find(path); found != g_keys.end()) {
        key = found->second;
        return true;
    }
    // MakeKey also returns true when another process made the key meanwhile, so ReadKey below runs
    // in both cases.
    if (!platform::PathExists(path)) {
        const std::string folder = platform::AppConfigDir();
        if (!platform::MakeDirs(folder) || !MakeKey(path)) {
            error = "the program's key for its work files cannot be made at " + path + ": " +
                    platform::ErrnoText(errno);
            return false;
        }
    }
    if (!ReadKey(path, key, error))
        return false;
    g_keys[path] = key;
    return true;
}

}  // namespace

std::string HelperKey::Path()
{
    return platform::AppConfigDir() + "/work-files.key";
}

bool HelperKey::Ready(std::string* error)
{
    Key key{};
    std::string why;
    const bool ok = Load(key, why);
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok && error)
        *error = why;
    return ok;
}

std::string HelperKey::Mac(std::string_view data)
{
    Key key{};
    std::string error;
    if (!Load(key, error))
        throw std::runtime_error(error);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size) != nullptr;
    OPENSSL_cleanse(key.data(), key.size());
    if (!made)
        throw std::runtime_error("the MAC of a work file cannot be computed");
    return platform::ToHex(mac, size);
}

bool HelperKey::Verify(std::string_view data, std::string_view mac)
{
    std::string expected;
    try {
        expected = Mac(data);
    } catch (const std::runtime_error&) {
        return false;
    }
    // The sizes are compared first because CRYPTO_memcmp compares only mac.size() bytes.
    return expected.size() == mac.size() && CRYPTO_memcmp(expected.data(), mac.data(), mac.size()) == 0;
}

std::string HelperKey::Nonce()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a work file");
    return platform::ToHex(bytes, sizeof bytes);
}

bool HelperKey::OwnedByUser(const std::string& path, const struct stat& st)
{
    // On a disk that keeps no owners the stat says nothing, so only the MAC decides. Elsewhere,
    // the 022 mask rejects a file writable by group or others.
    if (!platform::KeepsOwners(path))
        return true;
    return st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace engine
