#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelFlagCondition.hpp"

namespace zandrel {

// One runtime family a routed command can run on.
struct ZandrelRuntimeFamily {
    std::string id;
    std::string title;
    // Managed ids or hub repository ids.
    std::vector<std::string> models;
    // All must hold for the family to be chosen; an empty list always holds.
    std::vector<ZandrelFlagCondition> selectors;
    // A flag of this family's own that names its model, read instead of the routing's model flags.
    std::optional<std::string> modelFlag;
    // For clients only; routing never reads it.
    bool localCheckpointOnly = false;

    nlohmann::ordered_json toJson() const;
    static ZandrelRuntimeFamily fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelRuntimeFamily&) const = default;
};

}  // namespace zandrel
