// libFuzzer target: the bytes as an archive file on disk, the way users'
// archives reach the library. Every entry is tested and extracted into a
// scratch folder, without a password and with the one the seeds use.
// Nothing may appear beside the extraction folder: a name or a link that
// reaches out of it is a fault. Damage must end in a CZipException; a file
// that cannot be opened (a volume the archive names is missing) in a
// CZipFileException.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FuzzEnvironment.h"
#include "support/TestEnv.h"
#include "zip/ZipArchive.h"

namespace {

void ExtractAll(const std::string& archive, const std::string& folder, const char* password)
{
    CZipArchive zip;
    try {
        zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    } catch (const CZipException&) {
        return;
    } catch (const CZipFileException&) {
        return;
    }
    zip.SetArchivePassword(password);
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        CZipFileHeader h;
        zip.GetEntryInfo(h, i);
        try {
            zip.TestEntry(i, 4096);
        } catch (const CZipException&) {
        } catch (const CZipFileException&) {
        }
        // Stated sizes bound what is written, so a small input cannot fill the disk.
        if (h.m_uUncomprSize > (1u << 20))
            continue;
        try {
            zip.ExtractEntry(i, folder, true, nullptr, 4096);
        } catch (const CZipException&) {
        } catch (const CZipFileException&) {
        }
    }
    zip.CloseArchive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using tervax::test::FuzzSetUp;
    return tervax::test::FuzzInput([&] {
        for (const char* password : {"", "pw"}) {
            // Removed with whatever modes the extracted folders carry.
            const auto work = FuzzSetUp([] { return tervax::test::TempDir("tervax-fuzz-file"); });
            const fs::path archive = work / "in.zip";
            const fs::path out = work / "out";
            FuzzSetUp([&] {
                tervax::test::writeFile(archive, bytes);
                fs::create_directory(out);
            });
            ExtractAll(archive.string(), out.string(), password);
            const auto beside = FuzzSetUp([&] {
                std::vector<fs::path> found;
                for (const auto& entry : fs::directory_iterator(work.path()))
                    if (entry.path() != archive && entry.path() != out)
                        found.push_back(entry.path());
                return found;
            });
            if (!beside.empty()) {
                std::fprintf(stderr, "extraction wrote %s outside its folder\n", beside.front().c_str());
                std::abort();
            }
        }
        return 0;
    });
}
