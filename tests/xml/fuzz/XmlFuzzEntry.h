#pragma once
// One fuzz case: parse arbitrary bytes under every parse option, write what
// was read back, and parse the output again. Returns normally for every
// input; anything else (crash, sanitizer report, hang) is a fault.
#include <cstddef>
#include <cstdint>

void TervaxXmlFuzzOne(const std::uint8_t* data, std::size_t size);
