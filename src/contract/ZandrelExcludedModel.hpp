#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelOptionViolation.hpp"

namespace zandrel {

// A model a command does not run as named: an error stops resolution with the reason, a warning lets
// it go on as if no model had been named.
struct ZandrelExcludedModel {
    std::string id;
    // Shown to the user.
    std::string reason;
    ZandrelOptionViolation::Severity severity = ZandrelOptionViolation::Severity::error;

    // One entry per id, in the ids' order, all sharing the reason and severity.
    static std::vector<ZandrelExcludedModel> models(const std::vector<std::string>& ids,
                                                    const std::string& reason,
                                                    ZandrelOptionViolation::Severity severity);

    nlohmann::ordered_json toJson() const;
    static ZandrelExcludedModel fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelExcludedModel&) const = default;
};

}  // namespace zandrel
