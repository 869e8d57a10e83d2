#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zandrel {

// Numeric bounds and step of an option's value; each part may be left open.
struct ZandrelCapabilityRange {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityRange fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCapabilityRange&) const = default;
};

}  // namespace zandrel
