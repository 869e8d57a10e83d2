#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "contract/ZandrelCapabilityValueKind.hpp"

namespace zandrel {

// One positional argument of a command.
struct ZandrelCapabilityArgument {
    std::string name;
    std::string label;
    ZandrelCapabilityValueKind kind = ZandrelCapabilityValueKind::string;
    bool required = false;
    bool repeatable = false;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityArgument fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCapabilityArgument&) const = default;
};

}  // namespace zandrel
