// libFuzzer target: the bytes as the user's settings file. Whatever the
// program reads from it must survive being written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/CTervaxSettings.h"
#include "platform/Registry.h"
#include "support/FuzzEnvironment.h"
#include "support/TestEnv.h"

namespace {

bool SameSettings(const CTervaxSettings& a, const CTervaxSettings& b)
{
    return a.passwordDigest == b.passwordDigest && a.storePath == b.storePath && a.newFile == b.newFile &&
           a.contextMenu == b.contextMenu && a.tray == b.tray && a.startup == b.startup &&
           a.archivePassword == b.archivePassword && a.protection == b.protection && a.wrappedKey == b.wrappedKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    using tervax::test::FuzzSetUp;
    return tervax::test::FuzzInput([&] {
        // Before anything reads the XDG folders; kept for the whole run.
        static std::unique_ptr<tervax::test::IsolatedHome> home;
        if (!home)
            home = FuzzSetUp([] { return std::make_unique<tervax::test::IsolatedHome>(); });
        if (size > (1u << 16))
            return 0;
        const fs::path hive = platform::HiveFilePath(platform::Hive::CurrentUser);
        FuzzSetUp([&] {
            fs::create_directories(hive.parent_path());
            // Renamed into place: a new inode, so the registry never takes the
            // file for the one it read before.
            tervax::test::writeFile(hive.string() + ".new", std::string(reinterpret_cast<const char*>(data), size));
            fs::rename(hive.string() + ".new", hive);
        });

        CTervaxSettings read;
        read.ExchangeSettings(true);
        read.LoadKeys();
        read.ExchangeSettings(false);
        CTervaxSettings again;
        again.ExchangeSettings(true);
        again.LoadKeys();
        if (!SameSettings(read, again)) {
            std::fprintf(stderr, "settings changed on their way through the file\n");
            std::abort();
        }
        return 0;
    });
}
