// Runs a fuzz target over files instead of under libFuzzer: every regular
// file of each folder given (or each file given), in name order, once. A
// fault shows as a crash or a sanitizer report, as in a fuzzing run. Inputs
// the harness skipped (its environment failed, support/FuzzEnvironment.h)
// fail the replay at the end: they were not tried.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::size_t skipped = 0;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) == -1)
            ++skipped;
    }
    std::printf("%zu inputs replayed\n", inputs.size() - skipped);
    if (skipped > 0)
        std::fprintf(stderr, "%zu inputs skipped: the environment failed, not the code\n", skipped);
    return inputs.empty() || skipped > 0 ? 1 : 0;
}
