// libFuzzer target: every input must end in a parse result, never in a crash.
#include <cstddef>
#include <cstdint>

#include "xml/fuzz/XmlFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TervaxXmlFuzzOne(data, size);
    return 0;
}
