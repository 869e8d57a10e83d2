#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelDefaultModelRule.hpp"
#include "contract/ZandrelExcludedModel.hpp"
#include "contract/ZandrelRuntimeFamily.hpp"

namespace zandrel {

// How a command that runs a model picks its runtime family and model.
struct ZandrelCapabilityRouting {
    // Flags whose value names the model; the first with a non-empty last value counts.
    std::vector<std::string> modelFlags;
    // Tried in order when no model is named.
    std::vector<ZandrelDefaultModelRule> defaultModels;
    std::vector<ZandrelRuntimeFamily> families;
    std::vector<ZandrelExcludedModel> excludedModels;
    // Models whose family comes from identifying the model rather than from the families' lists.
    std::vector<std::string> identifiedModels;
    // A named model whose families' selectors all fail falls back to the default rules instead of
    // being reported as a mismatch.
    bool selectorsOverrideModel = false;
    // For clients only: the family may also come from a router of the command's own.
    bool routedByCommand = false;
    // With one of these present and no family resolved, the command line is a listing request and is
    // not routed rather than failing.
    std::vector<std::string> listingFlags;

    std::optional<ZandrelRuntimeFamily> family(std::string_view id) const;
    std::optional<ZandrelExcludedModel> excludedModel(std::string_view id) const;
    // Whether the family comes from the selectors rather than from a named model.
    bool routesBySelectors() const;
    // Every flag whose presence or value can change the routing outcome.
    std::set<std::string> routingFlags() const;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityRouting fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCapabilityRouting&) const = default;
};

}  // namespace zandrel
