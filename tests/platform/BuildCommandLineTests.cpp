/*
 * Checks how platform::BuildCommandLine turns a program path and its arguments into one command
 * line. The program path is always quoted, and the value after a -key: or /key: switch is quoted
 * only when it holds a space, while other words go out as they are. A double quote in the program
 * or in any argument makes the call return false, empty the line and give a message saying nothing
 * was forwarded.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> args;
    std::string expected;
};

TEST(BuildCommandLine, RebuildsTheLineAsTheCommandSyntaxHasIt)
{
    // The "-path:" case shows that an empty switch value is left bare, not turned into empty
    // quotes.
    const Case cases[] = {
        {{}, "\"/opt/my app/tervax\""},
        {{"-startup"}, "\"/opt/my app/tervax\" -startup"},
        {{"-path:/home/u/a.txt"}, "\"/opt/my app/tervax\" -path:/home/u/a.txt"},
        {{"-path:/home/u/My Files/a b.txt"}, "\"/opt/my app/tervax\" -path:\"/home/u/My Files/a b.txt\""},
        {{"-hide", "-path: lead"}, "\"/opt/my app/tervax\" -hide -path:\" lead\""},
        {{"/path:/x y"}, "\"/opt/my app/tervax\" /path:\"/x y\""},
        // Only the value of a -key: switch is quoted; other words go as they are.
        {{"plain word", "-key"}, "\"/opt/my app/tervax\" plain word -key"},
        {{"-path:"}, "\"/opt/my app/tervax\" -path:"},
    };
    for (const Case& c : cases) {
        std::string line, error;
        EXPECT_TRUE(platform::BuildCommandLine("/opt/my app/tervax", c.args, line, error));
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(error, "");
    }
}

TEST(BuildCommandLine, RefusesADoubleQuoteWithAClearMessage)
{
    for (const auto& [program, arg] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/bin/tervax", "-path:/home/u/say \"hi\".txt"},
             {"/usr/bin/\"odd\"/tervax", "-startup"},
         }) {
        // The line starts as "stale" so the check below proves that a refused call empties it
        // rather than keeping old text.
        std::string line = "stale", error;
        EXPECT_FALSE(platform::BuildCommandLine(program, {arg}, line, error));
        EXPECT_EQ(line, "");
        EXPECT_NE(error.find("double quote"), std::string::npos) << error;
        EXPECT_NE(error.find("Nothing was forwarded"), std::string::npos) << error;
    }
}

}  // namespace
