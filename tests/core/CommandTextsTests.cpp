/*
 * Tests that StartupCommand and ShellCommand quote the program path. Each text parses back through
 * CCmdLineParser to the path or switch it carries, even when the item holds blanks, dashes, colons
 * or switch-like text. A program path containing a quote gives nullopt.
 */
#include "core/CCmdLineParser.h"
#include "core/CommandTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace tervax;

TEST(CommandTexts, BuildsTheTexts)
{
    const std::string p = "/opt/my tervax-2/tervax";
    EXPECT_EQ(StartupCommand(p), "\"/opt/my tervax-2/tervax\" -startup");
    // The shell text has no blank before -path:, a form the parser accepts.
    EXPECT_EQ(ShellCommand(p), "\"/opt/my tervax-2/tervax\"-path:\"%1\"");
}

TEST(CommandTexts, EveryTextParsesBackToItsItem)
{
    const std::string p = "/opt/tervax-1.0/bin/tervax";
    for (const std::string item : {"/home/u/My Files/a.txt", "/x/-hide -path:y", "/a:b/c", "/"}) {
        std::string shell = *ShellCommand(p);
        shell.replace(shell.find("%1"), 2, item);
        EXPECT_EQ(CCmdLineParser(shell).GetValue("path"), item) << shell;
    }
    EXPECT_TRUE(CCmdLineParser(*StartupCommand(p)).HasKey("startup"));
    EXPECT_FALSE(CCmdLineParser(*StartupCommand(p)).HasKey("path"));
}

TEST(CommandTexts, RefusesAProgramPathItCannotCarry)
{
    // The parser would end the value at the quote and name a shorter path.
    const std::string item = "/home/u/say \"hi\"";
    EXPECT_FALSE(CanCarryInCommand(item));
    EXPECT_EQ(StartupCommand("/odd\"dir/tervax"), std::nullopt);
    EXPECT_EQ(ShellCommand("/odd\"dir/tervax"), std::nullopt);
}

}  // namespace
