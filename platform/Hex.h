#pragma once
// Bytes as lowercase hexadecimal digits and back, for the digests, MACs and
// salts the program writes into its own text files.
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline std::string ToHex(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline std::string ToHex(std::string_view bytes)
{
    return ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Nothing for an odd length or a character that is not a hex digit (no
// sign, no space).
inline std::optional<std::string> FromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        const char* first = hex.data() + 2 * i;
        const auto parsed = std::from_chars(first, first + 2, value, 16);
        if (parsed.ec != std::errc() || parsed.ptr != first + 2)
            return std::nullopt;
        out[i] = static_cast<char>(value);
    }
    return out;
}

}  // namespace platform
