#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "contract/ZandrelCapabilityOutputKind.hpp"

namespace zandrel {

// What a command produces and which option, if any, names where it goes.
struct ZandrelCapabilityOutput {
    ZandrelCapabilityOutputKind kind = ZandrelCapabilityOutputKind::text;
    // Without the dot, such as "json".
    std::optional<std::string> fileExtension;
    std::optional<std::string> flag;
    // The output location need not be given.
    bool optional = false;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityOutput fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCapabilityOutput&) const = default;
};

}  // namespace zandrel
