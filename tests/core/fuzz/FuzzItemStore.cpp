// libFuzzer target: the bytes as the store file. The paths it yields are
// built into a store again and must come back exactly, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CItemStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using app::CItemStore;
    if (size > (1u << 18))
        return 0;
    const std::vector<std::string> paths = CItemStore::Parse(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<CItemStore::Entry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i)
        entries.push_back({paths[i], i % 2 == 1});
    if (CItemStore::Parse(CItemStore::Build(entries)) != paths)
        std::abort();
    return 0;
}
