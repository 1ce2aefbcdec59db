// libFuzzer target: the bytes as a typed recovery key. What is accepted is
// the key's written form, which is accepted again as it is and in the
// loosest way a person could type it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/RecoveryKey.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tervax::RecoveryKey;
    const CZipSecret key = RecoveryKey::Normalise(std::string_view(reinterpret_cast<const char*>(data), size));
    if (key.Empty())
        return 0;
    if (key.Size() != RecoveryKey::kTextSize || RecoveryKey::Normalise(key.View()).View() != key.View())
        std::abort();
    std::string loose;
    for (char c : key.View())
        if (c != '-')
            loose += {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), ' '};
    if (RecoveryKey::Normalise(loose).View() != key.View())
        std::abort();
    return 0;
}
