/*
 * Checks that FormatHive and ParseHive round-trip any generated registry tree, and that ParseHive
 * rejects text it could not have written. Fill builds random Node trees from one seeded generator.
 * RandomText supplies names and strings that mix plain letters with bytes that a .reg line must
 * escape. SameTree compares two trees by folded key, stored name, type, text and dword. Because
 * the seed is fixed, every run builds the same 600 trees.
 */
#include "platform/RegText.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace platform;
using namespace platform::reg;

// Sizes are compared first, so the lookups below, which only go from a to b, are enough to prove
// that both maps hold the same keys.
bool SameTree(const Node& a, const Node& b)
{
    if (a.name != b.name || a.values.size() != b.values.size() || a.children.size() != b.children.size())
        return false;
    // Maps are keyed by folded name, but the stored name must match too, so a round trip has to
    // keep each name's letter case.
    for (const auto& [folded, entry] : a.values) {
        auto it = b.values.find(folded);
        if (it == b.values.end() || it->second.name != entry.name || it->second.value.type != entry.value.type ||
            it->second.value.text != entry.value.text || it->second.value.dword != entry.value.dword)
            return false;
    }
    for (const auto& [folded, child] : a.children) {
        auto it = b.children.find(folded);
        if (it == b.children.end() || !SameTree(*child, *it->second))
            return false;
    }
    return true;
}

// Key names get 1 to 12 characters and other text gets 0 to 11, so empty value names and empty
// strings also occur.
std::string RandomText(std::mt19937& random, bool keyName)
{
    // Bytes that a .reg line must escape or encode, and plain ones.
    static const std::string awkward = "\\\"[]=@:;% \t\r\n\x01\x7f\xc3\xa9";
    std::string text;
    const int length = static_cast<int>(random() % 12) + (keyName ? 1 : 0);
    for (int i = 0; i < length; ++i) {
        char c = random() % 3 == 0 ? awkward[random() % awkward.size()] : static_cast<char>('a' + random() % 26);
        if (keyName && (c == '\\' || static_cast<unsigned char>(c) < 0x20))
            c = 'k';  // a separator or control character cannot be in a key name
        text += c;
    }
    return text;
}

void Fill(Node& node, std::mt19937& random, int depth)
{
    const int values = static_cast<int>(random() % 4);
    for (int i = 0; i < values; ++i) {
        std::string name = RandomText(random, false);
        for (char& c : name) {
            if (static_cast<unsigned char>(c) < 0x20)
                c = 'n';  // value names hold no control characters
        }
        RegValue v;
        if (random() % 2) {
            v.type = RegType::Dword;
            v.dword = static_cast<std::uint32_t>(random());
        } else {
            v.type = RegType::String;
            v.text = RandomText(random, false);
        }
        // Names that fold alike overwrite each other here, so a node never holds two values whose
        // folded names collide.
        node.values[FoldName(name)] = NamedValue{name, v};
    }
    // A root filled with depth 3 gets at most three levels of subkeys below it.
    if (depth == 0)
        return;
    const int children = static_cast<int>(random() % 3);
    for (int i = 0; i < children; ++i) {
        std::string name = RandomText(random, true);
        auto& slot = node.children[FoldName(name)];
        // A child whose name folds like an earlier sibling's is skipped and the first one is kept,
        // so no key is filled twice.
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = name;
            Fill(*slot, random, depth - 1);
        }
    }
}

TEST(RegText, AnyTreeSurvivesFormatAndParse)
{
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        // Each hive is tried because key headers carry the hive name and must parse back under
        // that same hive.
        for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine, Hive::ClassesRoot}) {
            Node tree;
            Fill(tree, random, 3);
            const std::string text = FormatHive(tree, hive);
            Node back;
            ASSERT_TRUE(ParseHive(text, hive, back)) << text;
            ASSERT_TRUE(SameTree(tree, back)) << text;
        }
    }
}

TEST(RegText, RefusesWhatItCannotHaveWritten)
{
    const char* header = "Windows Registry Editor Version 5.00\n";
    const std::string bad[] = {
        "",
        "REGEDIT4\n",
        std::string(header) + "\"a\"=\"value before any key\"\n",
        std::string(header) + "[HKEY_LOCAL_MACHINE\\software]\n",  // another hive
        std::string(header) + "[HKEY_CURRENT_USER\\software]\n\"a\"=hex:01,02\n",
        std::string(header) + "[HKEY_CURRENT_USER\\software]\n\"a\"=dword:123456789\n",
        std::string(header) + "[HKEY_CURRENT_USER\\software]\n\"a\"=\"unterminated\n",
        std::string(header) + "[HKEY_CURRENT_USER\\software\n",
        std::string(header) + "[-HKEY_CURRENT_USER\\software]\n",
    };
    // Each bad text must fail and must also leave root empty, so a partly parsed tree is never
    // handed back.
    for (const std::string& text : bad) {
        Node root;
        EXPECT_FALSE(ParseHive(text, Hive::CurrentUser, root)) << text;
        EXPECT_TRUE(root.values.empty() && root.children.empty());
    }
    Node root;
    // A byte order mark, CRLF endings, blank lines and a ; comment are accepted, and dword:a is
    // hexadecimal, so x reads back as 10.
    EXPECT_TRUE(ParseHive("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; note\r\n"
                          "[HKEY_CURRENT_USER\\Software\\A]\r\n\"x\"=dword:a\r\n@=\"d\"\r\n",
                          Hive::CurrentUser, root));
    // Children and values are found by folded names, so "Software" and "A" are looked up as
    // "software" and "a".
    EXPECT_EQ(root.children.at("software")->children.at("a")->values.at("x").value.dword, 10u);
}

}  // namespace
