#include "core/CCmdLineParser.h"
#include "core/CommandTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace tervax;

TEST(CommandTexts, BuildsTheFiveTexts)
{
    const std::string p = "/opt/my tervax-2/tervax";
    EXPECT_EQ(StartupCommand(p), "\"/opt/my tervax-2/tervax\" -startup");
    EXPECT_EQ(ShellCommand(p), "\"/opt/my tervax-2/tervax\"-path:\"%1\"");
    EXPECT_EQ(ForwardCommand(p, "/home/u/a b"), "\"/opt/my tervax-2/tervax\" -path:\"/home/u/a b\"");
    EXPECT_EQ(LockCommand(p, "/home/u/a b"), "\"/opt/my tervax-2/tervax\" -hide -path:\"/home/u/a b\"");
    EXPECT_EQ(UnlockCommand(p, "/home/u/a b"), "\"/opt/my tervax-2/tervax\" -show -path:\"/home/u/a b\"");
}

TEST(CommandTexts, EveryTextParsesBackToItsItem)
{
    const std::string p = "/opt/tervax-1.0/bin/tervax";
    for (const std::string item : {"/home/u/My Files/a.txt", "/x/-hide -path:y", "/a:b/c", "/"}) {
        std::string shell = *ShellCommand(p);
        shell.replace(shell.find("%1"), 2, item);
        for (const std::string& command : {*ForwardCommand(p, item), *LockCommand(p, item), *UnlockCommand(p, item), shell}) {
            CCmdLineParser parser(command);
            EXPECT_EQ(parser.GetValue("path"), item) << command;
        }
        EXPECT_TRUE(CCmdLineParser(*LockCommand(p, item)).HasKey("hide"));
        EXPECT_TRUE(CCmdLineParser(*UnlockCommand(p, item)).HasKey("show"));
    }
    EXPECT_TRUE(CCmdLineParser(*StartupCommand(p)).HasKey("startup"));
    EXPECT_FALSE(CCmdLineParser(*StartupCommand(p)).HasKey("path"));
}

TEST(CommandTexts, RefusesAPathItCannotCarry)
{
    // The parser would end the value at the quote and name a shorter path.
    const std::string item = "/home/u/say \"hi\"";
    EXPECT_FALSE(CanCarryInCommand(item));
    EXPECT_EQ(ForwardCommand("/usr/bin/tervax", item), std::nullopt);
    EXPECT_EQ(LockCommand("/usr/bin/tervax", item), std::nullopt);
    EXPECT_EQ(UnlockCommand("/usr/bin/tervax", item), std::nullopt);
    EXPECT_EQ(StartupCommand("/odd\"dir/tervax"), std::nullopt);
    EXPECT_EQ(ShellCommand("/odd\"dir/tervax"), std::nullopt);
    EXPECT_EQ(LockCommand("/odd\"dir/tervax", "/fine"), std::nullopt);
    EXPECT_EQ(UncarriablePathMessage(item),
              "The path /home/u/say \"hi\" contains a double quote (\"), which a command line cannot carry.");
}

}  // namespace
