// Creates a corpus (large compressible files, random files, many small
// files), then packs and unpacks it with the archive library and with
// `zip -r -1 -P` / `unzip -P` (and its AES-256 form with `7zz -mem=AES256`),
// and prints the throughputs and their ratios.
//   tervax_zip_bench [WORK_FOLDER] [SMALL_FILE_COUNT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Used both by the archive library and pasted unquoted into the shell commands, so it must stay
// free of spaces and shell characters.
const char* kPassword = "bench-password";

void Write(const fs::path& p, const std::string& s)
{
    std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Builds the corpus from a fixed seed, so every run gets the same bytes, and returns its total
// size, on which every MiB/s figure rests. It holds three copies of one text of at least 20 MiB
// (20,971,520 bytes), three 8 MiB random files (each drawn afresh), and `smallCount` small files
// of their index plus 0 to 1999 'x'.
std::uint64_t MakeCorpus(const fs::path& root, int smallCount)
{
    std::mt19937 gen(42);
    std::uint64_t total = 0;
    fs::create_directories(root / "large");
    std::string text;
    while (text.size() < 20u << 20)
        text += "record " + std::to_string(gen() % 100000) + " value " + std::to_string(gen() % 1000) + "\n";
    for (int i = 0; i < 3; ++i) {
        Write(root / "large" / (std::to_string(i) + "text.log"), text);
        total += text.size();
    }
    fs::create_directories(root / "random");
    std::string random(8u << 20, '\0');
    for (int i = 0; i < 3; ++i) {
        for (char& c : random)
            c = static_cast<char>(gen());
        Write(root / "random" / (std::to_string(i) + "r.bin"), random);
        total += random.size();
    }
    for (int i = 0; i < smallCount; ++i) {
        // Small files go into subfolders of 500 each: file 1234 lands in small/2, and that folder
        // is created at its first file, 1000.
        const fs::path dir = root / "small" / std::to_string(i / 500);
        if (i % 500 == 0)
            fs::create_directories(dir);
        std::string s = std::to_string(i);
        s += std::string(gen() % 2000, 'x');
        Write(dir / (std::to_string(i) + ".txt"), s);
        total += s.size();
    }
    return total;
}

// Adds the path itself, then its children in sorted order, so entries come out in the same order
// whatever order the directory is listed in. `symlink_status` keeps a link to a directory from
// being descended into.
void AddTree(CZipArchive& zip, const fs::path& path)
{
    zip.AddFile(path.string(), 1, false);
    if (fs::is_directory(fs::symlink_status(path))) {
        std::vector<fs::path> children;
        for (const auto& e : fs::directory_iterator(path))
            children.push_back(e.path());
        std::sort(children.begin(), children.end());
        for (const auto& c : children)
            AddTree(zip, c);
    }
}

double Seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tervax-zip-bench";
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 20000;
    // Whatever is already at `work` is deleted, here and again at the end, so the folder argument
    // must name a folder meant to be thrown away.
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path corpus = work / "corpus";
    const std::uint64_t bytes = MakeCorpus(corpus, smallCount);
    std::printf("corpus: %.1f MiB, %d small files\n", bytes / 1048576.0, smallCount);
    // Flushes the freshly written corpus, so the first timed pack does not also pay for writing it
    // back.
    Shell("sync");

    auto pack = [&](const fs::path& archive, CZipArchive::EncryptionMethod method) {
        return Seconds([&] {
            CZipArchive zip;
            zip.SetBufferSizes(1500000, 65536, 32768);
            zip.OpenArchive(archive.string(), CZipArchive::zipCreate);
            // `work` is the same folder the peer commands `cd` into before naming `corpus`.
            zip.SetBasePath(work.string());
            zip.SetEncryptionMethod(method);
            zip.SetArchivePassword(kPassword);
            AddTree(zip, corpus);
            zip.CloseArchive();
        });
    };
    // Reads and checks every entry without writing files, timed against `unzip -t` and `7zz t`.
    auto test = [&](const fs::path& archive) {
        return Seconds([&] {
            CZipArchive zip;
            zip.OpenArchive(archive.string(), CZipArchive::zipOpenReadOnly);
            zip.SetArchivePassword(kPassword);
            for (int i = 0; i < zip.GetEntryCount(); ++i)
                zip.TestEntry(i);
            zip.CloseArchive();
        });
    };
    const fs::path ours = work / "ours.zip";
    const double oursPack = pack(ours, CZipArchive::encStandard);
    const double oursUnpack = Seconds([&] {
        CZipArchive zip;
        zip.OpenArchive(ours.string(), CZipArchive::zipOpenReadOnly);
        zip.SetArchivePassword(kPassword);
        for (int i = 0; i < zip.GetEntryCount(); ++i)
            zip.ExtractEntry(i, (work / "ours-out").string(), true);
        zip.CloseArchive();
    });
    const double oursTest = test(ours);

    const std::string w = "'" + work.string() + "'";
    const double zipPack = Seconds([&] { Shell("cd " + w + " && zip -q -r -1 -P " + kPassword + " peer.zip corpus"); });
    const double unzipUnpack =
        Seconds([&] { Shell("cd " + w + " && unzip -q -P " + kPassword + " peer.zip -d peer-out"); });
    const double unzipTest = Seconds([&] { Shell("cd " + w + " && unzip -tq -P " + kPassword + " peer.zip >/dev/null"); });

    // WinZip AES-256 against 7-Zip on one thread, the same level.
    const fs::path oursAes = work / "ours-aes.zip";
    const double aesPack = pack(oursAes, CZipArchive::encWinZipAes256);
    const double aesTest = test(oursAes);
    const double peerAesPack = Seconds([&] {
        // `-mx=1` and `-mmt=1` keep 7-Zip at level 1 on a single thread.
        Shell("cd " + w + " && 7zz a -bd -tzip -mx=1 -mmt=1 -mem=AES256 -p" + kPassword + " peer-aes.zip corpus >/dev/null");
    });
    const double peerAesTest =
        Seconds([&] { Shell("cd " + w + " && 7zz t -bd -mmt=1 -p" + kPassword + " peer-aes.zip >/dev/null"); });

    const double mib = bytes / 1048576.0;
    std::printf("%-10s %12s %12s %8s\n", "", "ours MiB/s", "peer MiB/s", "ratio");
    // The ratio is the peer's time over ours, so a peer at 10 s against ours at 5 s prints 2.00.
    std::printf("%-10s %12.1f %12.1f %8.2f\n", "pack", mib / oursPack, mib / zipPack, zipPack / oursPack);
    std::printf("%-10s %12.1f %12.1f %8.2f\n", "unpack", mib / oursUnpack, mib / unzipUnpack, unzipUnpack / oursUnpack);
    std::printf("%-10s %12.1f %12.1f %8.2f\n", "test", mib / oursTest, mib / unzipTest, unzipTest / oursTest);
    std::printf("%-10s %12.1f %12.1f %8.2f   (peer: 7zz -mem=AES256)\n", "aes pack", mib / aesPack, mib / peerAesPack,
                peerAesPack / aesPack);
    std::printf("%-10s %12.1f %12.1f %8.2f\n", "aes test", mib / aesTest, mib / peerAesTest, peerAesTest / aesTest);
    // The sizes compare only the archives made with standard encryption.
    std::printf("(ratio > 1: ours is faster)  sizes: ours %ju bytes, zip %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(ours)),
                static_cast<std::uintmax_t>(fs::file_size(work / "peer.zip")));
    fs::remove_all(work);
    return 0;
}
