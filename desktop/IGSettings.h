#pragma once
// The desktop's settings store (GSettings), one key at a time. Values are in
// GVariant text form ("['/a/', '/b/']", "'text'"). A schema is named as the
// gsettings tool names it: "schema" or, for a relocatable one,
// "schema:/path/".
#include <optional>
#include <string>

namespace tervax::shell {

class IGSettings {
public:
    virtual ~IGSettings() = default;
    // Whether the schema is installed (without a path).
    virtual bool HasSchema(const std::string& schema) = 0;
    // The value; nothing when it cannot be read.
    virtual std::optional<std::string> Get(const std::string& schema, const std::string& key) = 0;
    virtual bool Set(const std::string& schema, const std::string& key, const std::string& value) = 0;
    // Back to the default: the key leaves the store.
    virtual bool Reset(const std::string& schema, const std::string& key) = 0;
};

}  // namespace tervax::shell
