/*
 * Reads and builds the data of the ZIP64 extra field. Each flag in Present decides whether one
 * value takes its slot. Read, Block and BlockSize all walk the same fixed order: uncompressed
 * size, compressed size and offset at 8 bytes each, then the 4-byte disk number.
 */
#include "zip/Zip64Field.h"

#include "zip/ZipBytes.h"
#include "zip/ZipExtraField.h"

namespace Zip64Field {

bool Read(std::string_view data, Present present, Values& values)
{
    std::size_t pos = 0;
    auto take64 = [&](bool wanted, std::uint64_t& out) {
        if (!wanted)
            return true;
        // pos never passes data.size(), so this subtraction cannot wrap, and a field that is cut
        // short fails here instead of being read past its end.
        if (data.size() - pos < 8)
            return false;
        out = ZipBytes::Get64(data.data() + pos);
        pos += 8;
        return true;
    };
    if (!take64(present.uncompressed, values.uncompressed) || !take64(present.compressed, values.compressed) ||
        !take64(present.offset, values.offset))
        return false;
    if (present.disk) {
        if (data.size() - pos < 4)
            return false;
        // The disk number is the last slot, so pos is not advanced after it.
        values.disk = ZipBytes::Get32(data.data() + pos);
    }
    return true;
}

std::uint32_t BlockSize(Present present)
{
    if (!present.Any())
        return 0;
    // The 4 bytes of tag and size plus each present value: both sizes and the disk number give 4 +
    // 16 + 4 = 24, and nothing present gives 0.
    return 4 + 8u * (present.uncompressed + present.compressed + present.offset) + (present.disk ? 4u : 0u);
}

std::string Block(Present present, const Values& values)
{
    std::string data;
    char buf[8];
    auto put64 = [&](bool wanted, std::uint64_t v) {
        if (!wanted)
            return;
        ZipBytes::Put64(buf, v);
        data.append(buf, 8);
    };
    put64(present.uncompressed, values.uncompressed);
    put64(present.compressed, values.compressed);
    put64(present.offset, values.offset);
    if (present.disk) {
        ZipBytes::Put32(buf, values.disk);
        data.append(buf, 4);
    }
    return ZipExtraField::Block(kTag, data);
}

}  // namespace Zip64Field
