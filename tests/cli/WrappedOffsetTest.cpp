// An archive whose entry offset wraps around into the bytes before the ZIP
// data, unlocked by a real tervax-cli on the user's word (--allow-classic):
// refused as damaged, nothing of it written, the archive kept as it was.
#include "cli/CliTestSupport.h"
#include "zip/WrappedOffsetArchive.h"

namespace clitest {

TEST_F(CliTest, ArchiveWhoseOffsetWrapsAroundIsRefusedAndKept)
{
    const std::string crafted = ziptest::WrappedOffsetArchive(item.filename().string());
    writeFile(archive, crafted);
    std::string output;
    EXPECT_EQ((Cli("--password-stdin unlock --allow-classic '" + item.string() + "'", std::string(kPassword) + "\n",
                   &output)),
              1) << output;
    EXPECT_EQ(output.find("The Unlock is complete"), std::string::npos) << output;
    ASSERT_TRUE(fs::exists(archive)) << output;
    EXPECT_EQ(readFile(archive), crafted);
    // Not even the first, sound entry: an archive that lies about one
    // entry's place is not read at all.
    EXPECT_FALSE(fs::exists(item)) << output;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Item.____dwl"}) << output;
}

}  // namespace clitest
