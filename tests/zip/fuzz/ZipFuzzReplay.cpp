// Replays every file of a seed corpus through a fuzz entry point: "read"
// (archives opened from memory) or "roundtrip" (entries written and read back).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zip/fuzz/ZipFuzzEntry.h"
#include "zip/fuzz/ZipRoundTripEntry.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "roundtrip") != 0)) {
        std::fprintf(stderr, "usage: %s read|roundtrip CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const bool roundTrip = std::strcmp(argv[1], "roundtrip") == 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (roundTrip)
            ZipRoundTripOneInput(data, bytes.size());
        else
            ZipFuzzOneInput(data, bytes.size());
        ++count;
    }
    std::printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
