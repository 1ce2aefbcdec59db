// libFuzzer target: the bytes as a job's marker file. A record read from it
// is written to a new marker and read back the same; anything else is
// reported as a file that is not ours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/HelperFiles.h"
#include "support/FuzzScratch.h"

namespace {

bool Same(const engine::MarkerRecord& a, const engine::MarkerRecord& b)
{
    return a.kind == b.kind && a.archive.device == b.archive.device && a.archive.inode == b.archive.inode &&
           a.item.device == b.item.device && a.item.inode == b.item.inode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using engine::HelperFiles;
    using engine::HelperState;
    const auto work = tervax::test::FuzzScratch("tervax-fuzz-marker");
    if (!work)
        return 0;
    const std::string marker = (*work / "marker").string();
    try {
        tervax::test::writeFile(marker, std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
        tervax::test::FuzzSkipped(e.what());
        return 0;
    }
    const auto record = HelperFiles::ReadMarker(marker);
    if ((HelperFiles::MarkerState(marker) == HelperState::Ours) != record.has_value())
        std::abort();
    if (!record)
        return 0;
    const std::string again = (*work / "again").string();
    if (!HelperFiles::WriteMarker(again, *record) || HelperFiles::WriteMarker(again, *record))
        std::abort();  // a marker is made once and never over an existing file
    const auto reread = HelperFiles::ReadMarker(again);
    if (!reread || !Same(*reread, *record))
        std::abort();
    return 0;
}
