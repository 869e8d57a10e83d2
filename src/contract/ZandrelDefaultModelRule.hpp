#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelFlagCondition.hpp"

namespace zandrel {

// One way a routed command picks its model when none is named.
struct ZandrelDefaultModelRule {
    // The rule applies when at least one holds; an empty list always applies.
    std::vector<ZandrelFlagCondition> whenAny;
    // Candidate default models.
    std::vector<std::string> models;
    // When absent, the family is the one whose models list the chosen model.
    std::optional<std::string> family;
    // Absent means every platform; an empty list means none.
    std::optional<std::vector<std::string>> platforms;

    bool applies(std::string_view platform) const;

    nlohmann::ordered_json toJson() const;
    static ZandrelDefaultModelRule fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelDefaultModelRule&) const = default;
};

}  // namespace zandrel
