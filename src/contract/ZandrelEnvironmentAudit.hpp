#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelEnvironmentCategory.hpp"

namespace zandrel {

// A registered variable, or a member of a registered family, that is set.
struct ZandrelEnvironmentOverride {
    std::string name;
    // As shown: "[redacted]" for a secret.
    std::string value;
    ZandrelEnvironmentCategory category = ZandrelEnvironmentCategory::configuration;
    std::string owner;
    bool isSecret = false;

    nlohmann::ordered_json toJson() const;
    static ZandrelEnvironmentOverride fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentOverride&) const = default;
};

// An unregistered "ZANDREL_" name close enough to a registered one to be a likely typo.
struct ZandrelEnvironmentUnknownVariable {
    std::string name;
    std::string suggestion;

    nlohmann::ordered_json toJson() const;
    static ZandrelEnvironmentUnknownVariable fromJson(const nlohmann::json& value,
                                                      std::string_view path = {});

    bool operator==(const ZandrelEnvironmentUnknownVariable&) const = default;
};

// A value that does not fit the kind of its variable; the owner then keeps its default.
struct ZandrelEnvironmentInvalidValue {
    std::string name;
    // As shown: "[redacted]" for a secret.
    std::string value;
    std::string expected;

    nlohmann::ordered_json toJson() const;
    static ZandrelEnvironmentInvalidValue fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentInvalidValue&) const = default;
};

// What an environment holds of the registered variables; every list is in ascending name order.
struct ZandrelEnvironmentAudit {
    std::vector<ZandrelEnvironmentOverride> activeOverrides;
    std::vector<ZandrelEnvironmentUnknownVariable> unknownVariables;
    std::vector<ZandrelEnvironmentInvalidValue> invalidValues;

    // Active overrides are deliberate, so only typos and bad values count as issues.
    bool hasIssues() const { return !unknownVariables.empty() || !invalidValues.empty(); }
    bool isEmpty() const { return activeOverrides.empty() && !hasIssues(); }

    // One text per issue, unknown names first, without the "Warning: " that callers print before it.
    std::vector<std::string> warnings() const;

    // Keys are the field names, all written; the derived values are not encoded.
    nlohmann::ordered_json toJson() const;
    static ZandrelEnvironmentAudit fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentAudit&) const = default;
};

}  // namespace zandrel
