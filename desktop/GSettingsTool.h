#pragma once
// GSettings through the gsettings tool, so the program needs no GLib of its
// own and a missing schema is an answer, never an abort. The tool follows
// GSETTINGS_BACKEND and XDG_CONFIG_HOME, which is how the tests keep to a
// private store.
#include "desktop/IGSettings.h"

namespace tervax::shell {

class GSettingsTool : public IGSettings {
public:
    bool HasSchema(const std::string& schema) override;
    std::optional<std::string> Get(const std::string& schema, const std::string& key) override;
    bool Set(const std::string& schema, const std::string& key, const std::string& value) override;
    bool Reset(const std::string& schema, const std::string& key) override;
};

}  // namespace tervax::shell
