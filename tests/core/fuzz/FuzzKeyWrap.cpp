// libFuzzer target: "sealed key\npassword". Unwrapping never fails but by
// an empty result, and what it opens seals and opens again. The target lets
// through only the cheapest scrypt costs so that runs stay fast; dearer
// values are still parsed.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/KeyWrap.h"

namespace {

// The cost fields (log2 N, r, p) stay within the cheapest values.
bool Cheap(std::string_view wrapped)
{
    const int cap[3] = {10, 8, 1};
    std::size_t at = wrapped.find('$');
    for (int i = 0; i < 3; ++i) {
        if (at == std::string_view::npos)
            return true;  // not a sealed key: Unwrap stops before the KDF
        const std::size_t end = wrapped.find('$', at + 1);
        const std::string_view field = wrapped.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        int value = 0;
        const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
        if (r.ec == std::errc() && value > cap[i])
            return false;
        at = end;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tervax::KeyWrap;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view wrapped = input.substr(0, split);
    const std::string_view password = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const bool looks = KeyWrap::LooksWrapped(wrapped);
    if (!Cheap(wrapped))
        return 0;
    const CZipSecret secret = KeyWrap::Unwrap(wrapped, password);
    if (!secret.Empty() && !looks)
        std::abort();  // opened what does not even have the form
    const std::string_view plain = secret.Empty() ? wrapped.substr(0, 64) : secret.View();
    if (plain.empty())
        return 0;
    const std::string again = KeyWrap::Wrap(plain, password, {10, 1, 1});
    if (!KeyWrap::LooksWrapped(again) || KeyWrap::Unwrap(again, password).View() != plain)
        std::abort();
    return 0;
}
