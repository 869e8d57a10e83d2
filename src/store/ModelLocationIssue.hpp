#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ModelLocationProblem { denied, unresponsive };

template <>
struct RawValues<ModelLocationProblem> {
    static constexpr std::array table{
        std::pair{ModelLocationProblem::denied, std::string_view("denied")},
        std::pair{ModelLocationProblem::unresponsive, std::string_view("unresponsive")},
    };
};

// A location root that cannot be looked into: the process may not read it, or it did not
// answer in time.
struct ModelLocationIssue {
    // Standardized, without a trailing "/".
    std::string path;
    ModelLocationProblem problem;

    bool operator==(const ModelLocationIssue&) const = default;

    nlohmann::json toJson() const;
    // Both keys are required; raises JsonDecodingError otherwise.
    static ModelLocationIssue fromJson(const nlohmann::json& object);
};

}  // namespace zandrel
