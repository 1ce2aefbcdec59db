#include "core/CCmdLineParser.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Case {
    const char* line;
    std::map<std::string, std::string> keys;
};

TEST(CCmdLineParser, ParsesEveryFormOfTheCommandSyntax)
{
    const Case cases[] = {
        {"", {}},
        {"\"/usr/bin/tervax\"", {}},
        // Quoted value with a blank inside; key folded to lower case.
        {"\"C:\\Program Files\\Tervax\\tervax.exe\" -Path:\"C:\\My Files\\a.txt\"", {{"path", "C:\\My Files\\a.txt"}}},
        // The shell command: no blank between the program path and -path:.
        {"\"/usr/bin/tervax\"-path:\"/home/u/My Files/a.txt\"", {{"path", "/home/u/My Files/a.txt"}}},
        {"\"/usr/bin/tervax\" -path:\"/home/u/My Files/a.txt\"", {{"path", "/home/u/My Files/a.txt"}}},
        // A '-' in the program's own folder, with and without the blank.
        {"\"/opt/tervax-1.0/bin/tervax\" -hide -path:\"/data/x\"", {{"hide", ""}, {"path", "/data/x"}}},
        {"\"/opt/tervax-1.0/bin/tervax\"-path:\"/data/x\"", {{"path", "/data/x"}}},
        // An unquoted program path is scanned like the rest: its '-' starts
        // a key of no use, and the scan goes on after the blank.
        {"C:\\tervax-x\\tervax.exe -path:C:\\a", {{"x\\tervax.exe", ""}, {"path", "C:\\a"}}},
        // An unquoted value ends at the blank; what follows is no switch.
        {"\"p\" -path:C:\\a b", {{"path", "C:\\a"}}},
        // -path: at the very end: the key with an empty value.
        {"\"p\" -path:", {{"path", ""}}},
        {"\"p\" -show -path:\"\"", {{"show", ""}, {"path", ""}}},
        // The first occurrence wins, whatever the letter case.
        {"\"p\" -path:/first -PATH:/second", {{"path", "/first"}}},
        {"\"p\" /startup", {{"startup", ""}}},
        {"\"p\" -STARTUP", {{"startup", ""}}},
        {"\"p\" -", {}},
        {"\"p\" -a -b:x", {{"a", ""}, {"b", "x"}}},
        {"\"p\" -a:b:c", {{"a", "b:c"}}},
        // An empty key is dropped and the scan goes on.
        {"\"p\" -:x -path:/y", {{"path", "/y"}}},
        // A quote that is never closed: the value is the rest of the text.
        {"\"p\" -path:\"/a b -hide", {{"path", "/a b -hide"}}},
        // A value keeps its case.
        {"\"p\" -Key:VaLuE", {{"key", "VaLuE"}}},
        // A program path whose quote never closes is scanned from the start.
        {"\"/usr/bin/tervax -hide", {{"usr/bin/tervax", ""}, {"hide", ""}}},
    };
    for (const Case& c : cases) {
        CCmdLineParser parser(c.line);
        EXPECT_EQ(parser.GetKeys(), c.keys) << c.line;
        EXPECT_EQ(parser.GetCommandLine(), c.line);
    }
}

TEST(CCmdLineParser, LooksKeysUpAsItStoresThem)
{
    CCmdLineParser folded("\"p\" -Path:/x -HIDE");
    EXPECT_TRUE(folded.HasKey("path"));
    EXPECT_TRUE(folded.HasKey("PATH"));
    EXPECT_TRUE(folded.HasKey("hide"));
    EXPECT_FALSE(folded.HasKey("show"));
    EXPECT_EQ(folded.GetValue("PaTh"), "/x");
    EXPECT_EQ(folded.GetValue("hide"), "");
    EXPECT_EQ(folded.GetValue("show"), std::nullopt);

    CCmdLineParser exact("\"p\" -Path:/x", true);
    EXPECT_TRUE(exact.HasKey("Path"));
    EXPECT_FALSE(exact.HasKey("path"));
    EXPECT_EQ(exact.GetValue("Path"), "/x");
}

}  // namespace
