#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityRange.hpp"
#include "contract/ZandrelFlagCondition.hpp"
#include "contract/ZandrelOptionViolation.hpp"

namespace zandrel {

// A constraint of one option under one runtime family.
struct ZandrelOptionFamilyRule {
    std::string family;
    // The values the option may take under this family.
    std::optional<std::vector<std::string>> values;
    // Taken as the option's effective value in conditions when it is not given.
    std::optional<std::string> defaultValue;
    std::optional<ZandrelCapabilityRange> range;
    bool required = false;
    // The most values the option may take under this family.
    std::optional<std::int64_t> maxCount;
    // How a breach of the rule is reported.
    ZandrelOptionViolation::Severity severity = ZandrelOptionViolation::Severity::error;
    // The rule applies only while these conditions on other flags hold.
    std::vector<ZandrelFlagCondition> when;

    nlohmann::ordered_json toJson() const;
    static ZandrelOptionFamilyRule fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelOptionFamilyRule&) const = default;
};

}  // namespace zandrel
