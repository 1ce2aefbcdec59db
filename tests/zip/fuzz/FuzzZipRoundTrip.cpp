// libFuzzer target: fuzzed entries written to an archive and read back.
#include "zip/fuzz/ZipRoundTripEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ZipRoundTripOneInput(data, size);
}
