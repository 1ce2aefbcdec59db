#pragma once
// The first step of a lock: the add list of an item, the item itself first,
// then each folder's files followed by its subfolders and their contents.
#include <string>

#include "engine/AddList.h"

namespace engine {

class TreeCollector {
public:
    // The item and everything below it. False (with `error` set) when
    // something in it cannot be read or stored.
    static bool Build(const std::string& item, AddList& list, std::string* error);
    // Appends the files of `folder`, then each subfolder followed by its own
    // contents. False (with `error` set) as above.
    static bool Collect(const std::string& folder, AddList& list, std::string* error);
};

}  // namespace engine
