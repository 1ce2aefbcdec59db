// libFuzzer target: arbitrary bytes opened as an archive in memory.
#include "zip/fuzz/ZipFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ZipFuzzOneInput(data, size);
}
