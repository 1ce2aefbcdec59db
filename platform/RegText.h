#pragma once
// The in-memory tree of one registry hive and its .reg text form. Internal
// to the registry emulation.
#include "platform/Registry.h"

#include <map>
#include <memory>
#include <string>

namespace platform::reg {

// Names compare without regard to ASCII letter case, as on Windows; maps are
// keyed by the folded name and keep the name as it was first stored.
std::string FoldName(const std::string& name);

struct NamedValue {
    std::string name;
    RegValue value;
};

struct Node {
    std::string name;
    std::map<std::string, NamedValue> values;
    std::map<std::string, std::unique_ptr<Node>> children;
};

// "HKEY_CURRENT_USER" and the others, as written in section headers.
const char* HiveRootName(Hive hive);

std::string FormatHive(const Node& root, Hive hive);
// False when the text is not a hive file this program could have written
// (the tree is then left empty).
bool ParseHive(const std::string& text, Hive hive, Node& root);

}  // namespace platform::reg
