// libFuzzer target: any bytes as a hive file. What parses must format and
// parse back to the same text.
#include "platform/RegText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    reg::Node root;
    if (!reg::ParseHive(text, Hive::CurrentUser, root))
        return 0;
    const std::string once = reg::FormatHive(root, Hive::CurrentUser);
    reg::Node again;
    if (!reg::ParseHive(once, Hive::CurrentUser, again) || reg::FormatHive(again, Hive::CurrentUser) != once)
        std::abort();
    return 0;
}
