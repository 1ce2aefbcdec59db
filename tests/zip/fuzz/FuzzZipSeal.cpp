// libFuzzer target: the bytes as an archive file whose seal is checked, the
// way an unlock meets a strong archive before it writes anything. The seeds
// are sealed under kKey, so changed bytes reach every part of the MAC. A
// seal that is not Valid is fine; a crash, a hang or an exception other
// than the library's own is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/FuzzEnvironment.h"
#include "support/TestEnv.h"
#include "zip/ZipException.h"
#include "zip/ZipSeal.h"

namespace {

constexpr const char* kKey = "CAPXG-R5SED-KFNSA-BY2YC-MLU27-PLEQ7";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using tervax::test::FuzzSetUp;
    return tervax::test::FuzzInput([&] {
        const auto work = FuzzSetUp([] { return tervax::test::TempDir("tervax-fuzz-seal"); });
        const std::string path = (work / "in.zip").string();
        FuzzSetUp([&] { tervax::test::writeFile(path, bytes); });
        try {
            CZipSeal::Check(path, kKey);
            CZipSeal::Compute(path, kKey);
        } catch (const CZipException&) {
        } catch (const CZipFileException&) {
        }
        CZipSeal::Form(bytes);
        return 0;
    });
}
