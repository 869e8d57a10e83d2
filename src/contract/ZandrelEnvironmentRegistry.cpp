#include "contract/ZandrelEnvironmentRegistry.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <unordered_map>

#include "contract/ZandrelEnvironmentCatalog.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

std::string_view withoutPrefix(std::string_view name) {
    if (name.starts_with(ZandrelEnvironmentRegistry::prefix)) {
        name.remove_prefix(ZandrelEnvironmentRegistry::prefix.size());
    }
    return name;
}

// Names point into the catalog, which lives as long as the process.
const std::unordered_map<std::string_view, const ZandrelEnvironmentVariable*>& variablesByName() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const ZandrelEnvironmentVariable*> byName;
        for (const ZandrelEnvironmentVariable& variable : ZandrelEnvironmentRegistry::variables()) {
            byName.emplace(variable.name, &variable);
        }
        return byName;
    }();
    return index;
}

struct Candidate {
    const std::string* name;
    std::vector<std::string> characters;
};

// Splitting names into clusters goes through ICU, so it is done once rather than on every audit.
const std::vector<Candidate>& suggestionCandidates() {
    static const auto candidates = [] {
        std::vector<Candidate> list;
        for (const ZandrelEnvironmentVariable& variable : ZandrelEnvironmentRegistry::variables()) {
            list.push_back({&variable.name, graphemeClusters(withoutPrefix(variable.name))});
        }
        return list;
    }();
    return candidates;
}

std::size_t difference(std::size_t a, std::size_t b) {
    return a > b ? a - b : b - a;
}

struct Registration {
    ZandrelEnvironmentCategory category;
    const ZandrelEnvironmentValueKind* valueKind;
    const std::string* owner;
    bool isSecret;
};

std::optional<Registration> registrationOf(std::string_view name) {
    if (const ZandrelEnvironmentVariable* variable = ZandrelEnvironmentRegistry::variable(name)) {
        return Registration{variable->category, &variable->valueKind, &variable->owner, variable->isSecret};
    }
    if (const ZandrelEnvironmentPrefix* family = ZandrelEnvironmentRegistry::matchingPrefix(name)) {
        return Registration{family->category, &family->valueKind, &family->owner, family->isSecret};
    }
    return std::nullopt;
}

bool isFreeform(const ZandrelEnvironmentValueKind& kind) {
    using Case = ZandrelEnvironmentValueKind::Case;
    return kind.kind() == Case::string || kind.kind() == Case::path || kind.kind() == Case::secret;
}

bool hidesFreeformValue(std::string_view name) {
    const std::optional<Registration> registration = registrationOf(name);
    return registration.has_value() && isFreeform(*registration->valueKind);
}

}  // namespace

const std::vector<ZandrelEnvironmentPrefix>& ZandrelEnvironmentRegistry::prefixes() {
    static const std::vector<ZandrelEnvironmentPrefix> families = {
        {
            .prefix = "ZANDREL_SECRET_",
            .category = ZandrelEnvironmentCategory::security,
            .valueKind = ZandrelEnvironmentValueKind::secret(),
            .owner = "relay",
            .summary = "Named secret values referenced by workflow graph nodes.",
            .isSecret = true,
        },
        {
            .prefix = "ZANDREL_TEST_",
            .category = ZandrelEnvironmentCategory::testing,
            .valueKind = ZandrelEnvironmentValueKind::string(),
            .owner = "tests",
            .summary = "Test-harness and benchmark-suite environment switches.",
            .isSecret = false,
        },
    };
    return families;
}

const std::vector<ZandrelEnvironmentVariable>& ZandrelEnvironmentRegistry::variables() {
    return ZandrelEnvironmentCatalog::allVariables();
}

const ZandrelEnvironmentVariable* ZandrelEnvironmentRegistry::variable(std::string_view name) {
    const auto& index = variablesByName();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

const ZandrelEnvironmentPrefix* ZandrelEnvironmentRegistry::matchingPrefix(std::string_view name) {
    for (const ZandrelEnvironmentPrefix& family : prefixes()) {
        if (name.size() > family.prefix.size() && name.starts_with(family.prefix)) {
            return &family;
        }
    }
    return nullptr;
}

bool ZandrelEnvironmentRegistry::isKnown(std::string_view name) {
    return variable(name) != nullptr || matchingPrefix(name) != nullptr;
}

std::optional<ZandrelEnvironmentValueKind> ZandrelEnvironmentRegistry::valueKind(std::string_view name) {
    if (const std::optional<Registration> registration = registrationOf(name)) {
        return *registration->valueKind;
    }
    return std::nullopt;
}

std::vector<ZandrelEnvironmentVariable> ZandrelEnvironmentRegistry::variablesIn(
    ZandrelEnvironmentCategory category) {
    std::vector<ZandrelEnvironmentVariable> matching;
    std::ranges::copy_if(
        variables(), std::back_inserter(matching),
        [&](const ZandrelEnvironmentVariable& variable) { return variable.category == category; });
    return matching;
}

std::vector<ZandrelEnvironmentVariable> ZandrelEnvironmentRegistry::variablesOfKind(
    const ZandrelEnvironmentValueKind& kind) {
    std::vector<ZandrelEnvironmentVariable> matching;
    std::ranges::copy_if(
        variables(), std::back_inserter(matching),
        [&](const ZandrelEnvironmentVariable& variable) { return variable.valueKind == kind; });
    return matching;
}

std::vector<ZandrelEnvironmentVariable> ZandrelEnvironmentRegistry::variablesOwnedBy(std::string_view owner) {
    std::vector<ZandrelEnvironmentVariable> matching;
    std::ranges::copy_if(variables(), std::back_inserter(matching),
                         [&](const ZandrelEnvironmentVariable& variable) { return variable.owner == owner; });
    return matching;
}

ZandrelEnvironmentAudit ZandrelEnvironmentRegistry::audit(const EnvironmentMap& environment) {
    ZandrelEnvironmentAudit result;
    // The map is ordered by bytes, which for UTF-8 is code-point order, so findings come out sorted.
    for (const auto& [name, value] : environment) {
        if (name.size() <= prefix.size() || !name.starts_with(prefix)) {
            continue;
        }
        if (const std::optional<Registration> registration = registrationOf(name)) {
            const std::string shown = registration->isSecret ? std::string(redactedPlaceholder) : value;
            result.activeOverrides.push_back({
                .name = name,
                .value = shown,
                .category = registration->category,
                .owner = *registration->owner,
                .isSecret = registration->isSecret,
            });
            if (std::optional<std::string> expected = registration->valueKind->validate(value)) {
                result.invalidValues.push_back(
                    {.name = name, .value = shown, .expected = std::move(*expected)});
            }
        } else if (std::optional<std::string> suggestion = closestMatch(name, auditSuggestionDistance)) {
            result.unknownVariables.push_back({.name = name, .suggestion = std::move(*suggestion)});
        }
    }
    return result;
}

ZandrelEnvironmentAudit ZandrelEnvironmentRegistry::redactingFreeformValues(
    const ZandrelEnvironmentAudit& audit) {
    ZandrelEnvironmentAudit redacted = audit;
    for (ZandrelEnvironmentOverride& override : redacted.activeOverrides) {
        if (hidesFreeformValue(override.name)) {
            override.value = redactedPlaceholder;
        }
    }
    for (ZandrelEnvironmentInvalidValue& invalid : redacted.invalidValues) {
        if (hidesFreeformValue(invalid.name)) {
            invalid.value = redactedPlaceholder;
        }
    }
    return redacted;
}

std::optional<std::string> ZandrelEnvironmentRegistry::closestMatch(std::string_view name, int maxDistance) {
    if (maxDistance < 1) {
        return std::nullopt;
    }
    const std::vector<std::string> needle = graphemeClusters(withoutPrefix(name));
    if (needle.empty()) {
        return std::nullopt;
    }
    const auto limit = static_cast<std::size_t>(maxDistance);
    const std::string* best = nullptr;
    std::size_t bestDistance = limit + 1;
    for (const Candidate& candidate : suggestionCandidates()) {
        const std::size_t longer = std::max(needle.size(), candidate.characters.size());
        // Short names allow fewer edits, or every short typo would "resemble" some short name.
        const std::size_t allowed =
            std::min({limit, std::max<std::size_t>(1, (longer + 1) / 3), bestDistance});
        if (difference(needle.size(), candidate.characters.size()) > allowed) {
            continue;
        }
        const std::size_t distance = damerauLevenshteinDistance(needle, candidate.characters);
        if (distance > allowed) {
            continue;
        }
        if (distance < bestDistance || (distance == bestDistance && *candidate.name < *best)) {
            best = candidate.name;
            bestDistance = distance;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return *best;
}

std::size_t ZandrelEnvironmentRegistry::damerauLevenshteinDistance(const std::vector<std::string>& a,
                                                                   const std::vector<std::string>& b) {
    if (a.empty()) {
        return b.size();
    }
    if (b.empty()) {
        return a.size();
    }
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> twoBack(columns, 0);
    std::vector<std::size_t> previous(columns);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    std::vector<std::size_t> current(columns, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({current[j - 1] + 1, previous[j] + 1, substitution});
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], twoBack[j - 2] + 1);
            }
        }
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace zandrel
