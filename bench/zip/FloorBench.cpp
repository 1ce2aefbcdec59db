// What one core of this machine can do at best for the steps of a lock and
// an unlock: the traditional cipher as one stream and as four streams side
// by side, inflate and level-1 deflate, each in MB of plain data per second
// of this thread's CPU time, and WinZip AES-256 entry keys (PBKDF2) derived
// per second, on data held in memory (half text, half
// random, as the benchmark corpora). The engine benchmark prints these
// beside its figures as the floor they cannot go below.
//   tervax_floor_bench [MEBIBYTES]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zip/ZipAesCryptograph.h"
#include "zip/ZipCodec.h"
#include "zip/ZipTraditionalCipher.h"

namespace {

// This thread's CPU time: on a shared machine the wall clock also counts
// the time other programs had the core.
double CpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// `count` things a second, the best of three runs: the slowest runs say
// least about the core.
template <class F>
double BestRate(double count, F&& run)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const double start = CpuSeconds();
        run();
        best = std::max(best, count / (CpuSeconds() - start));
    }
    return best;
}

template <class F>
double BestMBps(std::size_t bytes, F&& run)
{
    return BestRate(static_cast<double>(bytes) / 1e6, run);
}

std::vector<unsigned char> Corpus(std::size_t size)
{
    std::mt19937 gen(7);
    std::vector<unsigned char> data;
    data.reserve(size);
    while (data.size() < size / 2) {
        const std::string line = "record " + std::to_string(gen() % 100000) + " value " + std::to_string(gen() % 1000) + "\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    while (data.size() < size)
        data.push_back(static_cast<unsigned char>(gen()));
    return data;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t size = static_cast<std::size_t>(argc > 1 ? std::atoi(argv[1]) : 64) << 20;
    const std::uint32_t* table = ZipCodec::CrcTable();
    std::vector<unsigned char> data = Corpus(size);
    const CZipKeys start = ZipTraditionalCipher::PasswordKeys(table, "floor");

    const double one = BestMBps(size, [&] {
        CZipKeys keys = start;
        ZipTraditionalCipher::Crypt<true>(keys.data(), table, data.data(), size);
    });
    const double four = BestMBps(size, [&] {
        CZipKeys keys[4] = {start, start, start, start};
        const std::size_t quarter = size / 4;
        unsigned char* p[4] = {data.data(), data.data() + quarter, data.data() + 2 * quarter, data.data() + 3 * quarter};
        ZipTraditionalCipher::DecryptSideBySide<4>(keys, table, p, quarter);
    });

    // Deflate at level 1 into a buffer of the worst case, then inflate that.
    data = Corpus(size);
    std::vector<unsigned char> packed(ZipCodec::DeflateBound(size));
    std::size_t packedSize = 0;
    auto deflater = ZipCodec::MakeDeflater(1);
    const double deflate = BestMBps(size, [&] {
        deflater->Reset();
        std::size_t in = 0;
        packedSize = 0;
        for (;;) {
            const ZipCodecStep step = deflater->Deflate(data.data() + in, static_cast<std::uint32_t>(size - in),
                                                        packed.data() + packedSize,
                                                        static_cast<std::uint32_t>(packed.size() - packedSize), ZipFlush::Finish);
            in += step.consumed;
            packedSize += step.produced;
            if (step.done)
                break;
        }
    });
    std::vector<unsigned char> out(size);
    auto inflater = ZipCodec::MakeInflater();
    const double inflate = BestMBps(size, [&] {
        inflater->Reset();
        std::size_t in = 0, made = 0;
        for (;;) {
            const ZipCodecStep step = inflater->Inflate(packed.data() + in, static_cast<std::uint32_t>(packedSize - in),
                                                        out.data() + made, static_cast<std::uint32_t>(size - made));
            in += step.consumed;
            made += step.produced;
            if (step.done || (step.consumed == 0 && step.produced == 0))
                break;
        }
    });
    if (out != data) {
        std::fprintf(stderr, "inflate gave other data back\n");
        return 1;
    }
    // Each strong entry costs one derivation, whatever its size.
    constexpr int kDerivations = 400;
    unsigned char salt[16] = {}, keys[66];
    const double derive = BestRate(kDerivations, [&] {
        for (int i = 0; i < kDerivations; ++i) {
            salt[0] = static_cast<unsigned char>(i);
            CZipAesCryptograph::DeriveKeys("7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN", CZipAesCryptograph::aes256, salt, keys,
                                           sizeof keys);
        }
    });
    std::printf("floor, one core, MB/s of plain data: cipher one stream %.0f, four side by side %.0f, "
                "inflate %.0f, deflate level 1 %.0f; AES-256 entry keys %.0f a second\n",
                one, four, inflate, deflate, derive);
    return 0;
}
