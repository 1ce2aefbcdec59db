#pragma once
// The seal of a strong archive: a MAC over everything that says what the
// archive holds, so that an entry dropped, renamed, swapped, added or
// replaced is seen before anything is extracted. Each entry's own
// authentication code proves only its data; the seal binds the codes to
// the names, sizes and places the directory gives them.
//
// Where: the archive comment (peers show it and otherwise ignore it; they
// keep opening the archive with the recovery key). Its form, ASCII:
//   tervax-seal:1:<64 lowercase hex digits>
// Key: HMAC-SHA256(archive key, "tervax archive seal key 1"): never the
// entries' PBKDF2 keys, and useless for anything but the seal.
// MAC: HMAC-SHA256(seal key, M), M being in this order:
//   "tervax archive seal 1" and a zero byte;
//   entry count, directory offset, directory size, bytes before the ZIP
//   data (8 bytes each, little-endian, as the end records give them);
//   the central directory's bytes exactly as written;
//   per entry, in directory order: its local header's size (8 bytes), the
//   local header itself (fixed part, name, extra field), then for an AES
//   entry its 10-byte authentication code (the last bytes of its data).
// The comment is not part of M; every other byte that tells a reader where
// an entry is, what it is called and how it is decoded is.
#include <string>
#include <string_view>

class CZipSeal {
public:
    static constexpr std::string_view kTag = "tervax-seal:";
    static constexpr std::string_view kVersion = "1";

    enum class State {
        Missing,    // no comment at all (classic archives, strong ones made before seals)
        Valid,      // the seal matches this key
        Wrong,      // the seal is well formed and does not match
        Malformed,  // a comment that is not a seal of a known version
    };

    // Appends the seal to an archive just written and closed (without a
    // comment) under `key`. Throws CZipException or CZipFileException.
    static void Write(const std::string& path, std::string_view key);
    // Compares the archive's seal with `key`. Throws when the archive
    // cannot be read.
    static State Check(const std::string& path, std::string_view key);
    // What the comment holds, without a key: Missing, Malformed, or Valid
    // for a well-formed seal (not proven).
    static State Form(const std::string& comment);
    // The seal's comment text for an archive, for tests and tools.
    static std::string Compute(const std::string& path, std::string_view key);
};
