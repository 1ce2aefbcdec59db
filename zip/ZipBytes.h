/*
 * Reads and writes unsigned 16-, 32- and 64-bit fields stored least significant byte first, one
 * byte at a time, so the host's byte order and alignment never matter.
 */
#pragma once
// Little-endian field access for the record formats.
#include <cstdint>

namespace ZipBytes {

inline std::uint16_t Get16(const char* p)
{
    // The bytes are read as unsigned so that a high bit is not sign-extended into the other byte's
    // bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}
inline std::uint32_t Get32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}
inline std::uint64_t Get64(const char* p)
{
    // A 64-bit field is two 32-bit halves: the low half at p, the high half at p + 4.
    return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
inline void Put16(char* p, std::uint16_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
inline void Put32(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>(v >> 24);
}

inline void Put64(char* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace ZipBytes
