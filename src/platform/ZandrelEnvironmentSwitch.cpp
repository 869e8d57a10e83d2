#include "platform/ZandrelEnvironmentSwitch.hpp"

#include <string>

#include "platform/Unicode.hpp"

namespace zandrel {

std::optional<bool> ZandrelEnvironmentSwitch::value(std::string_view name,
                                                    const EnvironmentMap& environment) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) {
        return std::nullopt;
    }
    const std::string word = lowercased(trimmed(found->second));
    if (word == "1" || word == "true" || word == "yes" || word == "on") {
        return true;
    }
    if (word == "0" || word == "false" || word == "no" || word == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace zandrel
