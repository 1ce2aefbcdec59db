#pragma once
// The ZIP64 extended-information extra field (tag 0x0001): the real values of
// the header fields that hold a marker, in a fixed order, each present only
// when its field holds the marker.
#include <cstdint>
#include <string>
#include <string_view>

namespace Zip64Field {

constexpr std::uint16_t kTag = 0x0001;

struct Values {
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;
    std::uint64_t offset = 0;
    std::uint32_t disk = 0;
};

// Which fields are present.
struct Present {
    bool uncompressed = false;
    bool compressed = false;
    bool offset = false;
    bool disk = false;
    bool Any() const { return uncompressed || compressed || offset || disk; }
};

// Reads the present values from the field's data into `values`; false when
// the data is too short for them.
bool Read(std::string_view data, Present present, Values& values);
// The whole block (tag, size, data) for the present values.
std::string Block(Present present, const Values& values);
std::uint32_t BlockSize(Present present);

}  // namespace Zip64Field
