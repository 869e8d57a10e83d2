#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelEnvironmentAudit.hpp"
#include "contract/ZandrelEnvironmentCategory.hpp"
#include "contract/ZandrelEnvironmentPrefix.hpp"
#include "contract/ZandrelEnvironmentValueKind.hpp"
#include "contract/ZandrelEnvironmentVariable.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

// The central register of "ZANDREL_" variables and the audit of an environment against it. It
// never reads the process environment and never supplies values: each owning component reads its
// own variables, and callers hand the environment to `audit`.
class ZandrelEnvironmentRegistry {
public:
    ZandrelEnvironmentRegistry() = delete;

    static constexpr std::string_view prefix = "ZANDREL_";
    static constexpr std::string_view redactedPlaceholder = "[redacted]";
    // The largest name distance at which the audit still suggests a registered name.
    static constexpr int auditSuggestionDistance = 3;

    // "ZANDREL_SECRET_" then "ZANDREL_TEST_"; the first match wins.
    static const std::vector<ZandrelEnvironmentPrefix>& prefixes();
    // The catalog, in its order.
    static const std::vector<ZandrelEnvironmentVariable>& variables();

    // Exact, case-sensitive lookup of a full name; nullptr when unregistered.
    static const ZandrelEnvironmentVariable* variable(std::string_view name);
    // The first family whose prefix begins the name and is shorter than it; nullptr when none.
    static const ZandrelEnvironmentPrefix* matchingPrefix(std::string_view name);
    static bool isKnown(std::string_view name);
    // The kind of the exact variable, else of the matching family.
    static std::optional<ZandrelEnvironmentValueKind> valueKind(std::string_view name);

    // Registered variables with that category, kind (choices compared option by option) or owner,
    // in catalog order.
    static std::vector<ZandrelEnvironmentVariable> variablesIn(ZandrelEnvironmentCategory category);
    static std::vector<ZandrelEnvironmentVariable> variablesOfKind(const ZandrelEnvironmentValueKind& kind);
    static std::vector<ZandrelEnvironmentVariable> variablesOwnedBy(std::string_view owner);

    // Classifies the "ZANDREL_" names of the environment; never fails. Secret values appear only
    // as "[redacted]". Its `warnings()` are the start-up gate's lines after "Warning: ".
    static ZandrelEnvironmentAudit audit(const EnvironmentMap& environment);

    // A copy that also hides the values of string, path and secret variables, for reports served
    // to other machines where a path or free text may reveal more than the user meant.
    static ZandrelEnvironmentAudit redactingFreeformValues(const ZandrelEnvironmentAudit& audit);

    // The nearest registered full name, comparing the parts after "ZANDREL_" in grapheme clusters;
    // ties go to the alphabetically first name. Shorter names allow fewer edits.
    static std::optional<std::string> closestMatch(std::string_view name, int maxDistance);

    // Optimal string alignment distance: an adjacent swap costs one edit, as a transposed pair
    // of letters is the commonest typo in a variable name.
    static std::size_t damerauLevenshteinDistance(const std::vector<std::string>& a,
                                                  const std::vector<std::string>& b);
};

}  // namespace zandrel
