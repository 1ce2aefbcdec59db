#pragma once
// Sums and products of the sizes and offsets an archive states. Its fields
// are 64 bits wide, so a crafted value can make a sum wrap around to a
// small, plausible position (say, a header in the bytes before the ZIP
// data): a result that does not fit is a damaged archive, never a wrap.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "zip/ZipException.h"

namespace ZipCheckedMath {

// The sum, or nothing when it does not fit in 64 bits.
inline std::optional<std::uint64_t> TrySum(std::initializer_list<std::uint64_t> terms)
{
    std::uint64_t sum = 0;
    for (const std::uint64_t term : terms)
        if (__builtin_add_overflow(sum, term, &sum))
            return std::nullopt;
    return sum;
}

// The product, or nothing when it does not fit in 64 bits.
inline std::optional<std::uint64_t> TryProduct(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

// The sum; CZipException badZipFile for `archive` when it does not fit.
inline std::uint64_t Sum(std::initializer_list<std::uint64_t> terms, const std::string& archive)
{
    const std::optional<std::uint64_t> sum = TrySum(terms);
    if (!sum)
        ZipThrow(CZipException::badZipFile, archive);
    return *sum;
}

// The product; CZipException badZipFile for `archive` when it does not fit.
inline std::uint64_t Product(std::uint64_t a, std::uint64_t b, const std::string& archive)
{
    const std::optional<std::uint64_t> product = TryProduct(a, b);
    if (!product)
        ZipThrow(CZipException::badZipFile, archive);
    return *product;
}

// How many pieces of `piece` bytes (not 0) hold `size` bytes: rounded up
// without adding to `size`, which may be as large as its field allows.
constexpr std::uint64_t Pieces(std::uint64_t size, std::uint64_t piece)
{
    return size / piece + (size % piece != 0 ? 1 : 0);
}

}  // namespace ZipCheckedMath
