#pragma once

#include <optional>
#include <string_view>

#include "platform/Environment.hpp"

namespace zandrel {

// Boolean switches in the environment. The value, trimmed of white space and new lines and
// lower-cased, is on for "1", "true", "yes" and "on" and off for "0", "false", "no" and "off";
// anything else counts as not set, so a typo never flips a switch the wrong way.
struct ZandrelEnvironmentSwitch {
    // Nothing when the name is unset or its value is none of the words above.
    static std::optional<bool> value(std::string_view name, const EnvironmentMap& environment);

    static bool isEnabled(std::string_view name, bool defaultValue, const EnvironmentMap& environment) {
        return value(name, environment).value_or(defaultValue);
    }
};

}  // namespace zandrel
