#include <algorithm>
#include <cstddef>
#include <set>

#include "contract/ContractText.hpp"
#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {

namespace {

using Resolution = ZandrelFamilyResolution;
using Source = ZandrelFamilyResolution::Source;
using Family = ZandrelRuntimeFamily;
using Strings = std::vector<std::string>;

using contract_text::contains;
using contract_text::joined;

// A model flag given an empty value counts as not given, so the next flag in order still counts.
std::optional<std::string> modelValue(const ZandrelCommandInvocation& invocation, const Strings& flags) {
    for (const auto& flag : flags) {
        const auto entry = invocation.values.find(flag);
        if (entry != invocation.values.end() && !entry->second.empty() && !entry->second.back().empty()) {
            return entry->second.back();
        }
    }
    return std::nullopt;
}

// One resolution of one command line; holds the arguments that every step shares.
class Resolver {
public:
    Resolver(const ZandrelCommandCapability& capability, const ZandrelCapabilityRouting& routing,
             const ZandrelCommandInvocation& invocation, std::string_view platform,
             const ZandrelCommandCapability::Identify& identify,
             const ZandrelCommandCapability::ChooseDefault& chooseDefault)
        : capability_(capability),
          routing_(routing),
          invocation_(invocation),
          platform_(platform),
          identify_(identify),
          chooseDefault_(chooseDefault) {}

    Resolution resolve(const ZandrelCommandCapability::RoutedFamily& routedFamily) const {
        Resolution outcome = routing_.routesBySelectors() ? bySelectors() : byModelFlags();
        if ((outcome.is<Resolution::Excluded>() || outcome.is<Resolution::Unmatched>()) && lists()) {
            outcome = Resolution::unrouted();
        }
        if (outcome.is<Resolution::Excluded>() || outcome.is<Resolution::Unmatched>() || !routedFamily) {
            return outcome;
        }
        const std::optional<std::string> routed = routedFamily();
        if (!routed) {
            return outcome;
        }
        const std::optional<Family> family = routing_.family(*routed);
        if (!family) {
            return outcome;
        }
        if (const auto* resolved = outcome.as<Resolution::Family>();
            resolved != nullptr && resolved->id == *routed) {
            return outcome;
        }
        return routerChoice(*family);
    }

private:
    std::optional<ZandrelModelIdentification> identified(const std::string& model) const {
        return identify_ ? identify_(model) : std::nullopt;
    }

    std::string canonicalId(const std::string& model) const {
        const auto identification = identified(model);
        if (identification && identification->kind == ZandrelModelIdentification::Kind::managedModel) {
            return identification->id;
        }
        return model;
    }

    Strings modelFlags(const Family& family) const {
        return family.modelFlag ? Strings{*family.modelFlag} : routing_.modelFlags;
    }

    bool holds(const Family& family) const { return capability_.selectorsHold(family, invocation_); }

    bool lists() const {
        return std::ranges::any_of(routing_.listingFlags,
                                   [this](const std::string& flag) { return invocation_.contains(flag); });
    }

    std::string commandText() const { return joined(capability_.command, " "); }

    const Family* firstListing(const std::string& model) const {
        const auto found = std::ranges::find_if(
            routing_.families, [&model](const Family& family) { return contains(family.models, model); });
        return found == routing_.families.end() ? nullptr : &*found;
    }

    // The selector routing's default: only a rule naming the family counts, whatever its conditions.
    std::optional<std::string> familyDefault(const Family& family) const {
        for (const auto& rule : routing_.defaultModels) {
            if (rule.applies(platform_) && rule.family == family.id) {
                return rule.models.empty() ? std::nullopt : std::optional(rule.models.front());
            }
        }
        return std::nullopt;
    }

    std::string unmatchedDetail(const std::optional<std::string>& model,
                                const std::vector<const Family*>& candidates) const {
        Strings needs;
        for (const Family* family : candidates) {
            Strings requirements;
            for (const auto& selector : family->selectors) {
                requirements.push_back(requirement(selector));
            }
            needs.push_back(family->title + " needs " + joined(requirements, " and "));
        }
        return model.value_or("The default model") + " can't run with these options: " + joined(needs, "; ") +
               ".";
    }

    std::string requirement(const ZandrelFlagCondition& selector) const {
        if (selector.minimum) {
            return selector.flag + " " + ZandrelCommandCapability::format(*selector.minimum) + " or more";
        }
        const Strings words = capability_.argumentsSatisfying(selector);
        if (selector.values && !selector.values->empty() && words.size() == 2) {
            return selector.flag + " " + joined(*selector.values, "|");
        }
        return words.empty() ? "no " + selector.flag : selector.flag;
    }

    Resolution byModelFlags() const {
        if (const auto model = modelValue(invocation_, routing_.modelFlags)) {
            return byModel(*model, true);
        }
        return byDefaultRules();
    }

    Resolution bySelectors() const {
        const auto chosen =
            std::ranges::find_if(routing_.families, [this](const Family& family) { return holds(family); });
        if (chosen == routing_.families.end()) {
            return Resolution::unmatched(
                std::nullopt, "No runtime of " + commandText() + " matches " + givenSelectors() + ".");
        }
        const Family& family = *chosen;
        const auto model = modelValue(invocation_, modelFlags(family));
        if (!model) {
            return Resolution::family(family.id, familyDefault(family), Source::selector);
        }
        const std::string id = canonicalId(*model);
        if (auto excluded = routing_.excludedModel(id)) {
            if (excluded->severity == ZandrelOptionViolation::Severity::error) {
                return Resolution::excluded(std::move(*excluded));
            }
            return Resolution::family(family.id, familyDefault(family), Source::selector);
        }
        if (contains(family.models, id)) {
            return Resolution::family(family.id, id, Source::selector);
        }
        if (const Family* other = firstListing(id)) {
            return Resolution::unmatched(*model, id + " runs on " + other->title + ", not " + family.title +
                                                     "; change the model or the selector flags.");
        }
        return Resolution::family(family.id, id, Source::selector);
    }

    // Switches are left out: only a value tells the user what they chose.
    std::string givenSelectors() const {
        std::set<std::string> flags;
        for (const auto& family : routing_.families) {
            for (const auto& selector : family.selectors) {
                flags.insert(selector.flag);
            }
        }
        Strings given;
        for (const auto& flag : flags) {
            const auto entry = invocation_.values.find(flag);
            if (entry != invocation_.values.end() && !entry->second.empty()) {
                given.push_back(flag + " " + entry->second.back());
            }
        }
        return joined(given, ", ");
    }

    // A family answer that the routing knows decides outright; any other answer lets the model go on.
    std::optional<Resolution> byIdentifiedFamily(const std::string& model) const {
        const auto identification = identified(model);
        if (!identification || identification->kind != ZandrelModelIdentification::Kind::family) {
            return std::nullopt;
        }
        const std::optional<Family> family = routing_.family(identification->id);
        if (!family) {
            return std::nullopt;
        }
        if (holds(*family)) {
            return Resolution::family(family->id, model, Source::identified);
        }
        return Resolution::unmatched(model, unmatchedDetail(model, {&*family}));
    }

    Resolution byModel(const std::string& model, bool allowIdentify) const {
        const bool mustIdentify = contains(routing_.identifiedModels, model);
        if (mustIdentify) {
            if (auto resolution = byIdentifiedFamily(model)) {
                return std::move(*resolution);
            }
        }
        if (auto excluded = routing_.excludedModel(model)) {
            if (excluded->severity == ZandrelOptionViolation::Severity::warning) {
                return byDefaultRules();
            }
            return Resolution::excluded(std::move(*excluded));
        }

        std::vector<const Family*> candidates;
        for (const auto& family : routing_.families) {
            if (contains(family.models, model)) {
                candidates.push_back(&family);
            }
        }
        if (!candidates.empty()) {
            const auto holding =
                std::ranges::find_if(candidates, [this](const Family* family) { return holds(*family); });
            if (holding != candidates.end()) {
                return Resolution::family((*holding)->id, model,
                                          candidates.size() == 1 ? Source::model : Source::selector);
            }
            if (routing_.selectorsOverrideModel) {
                return byDefaultRules();
            }
            return Resolution::unmatched(model, unmatchedDetail(model, candidates));
        }

        if (!allowIdentify || mustIdentify) {
            return Resolution::unidentified(model);
        }
        if (auto resolution = byIdentifiedFamily(model)) {
            return std::move(*resolution);
        }
        const auto identification = identified(model);
        if (identification && identification->kind == ZandrelModelIdentification::Kind::managedModel) {
            Resolution managed = byModel(identification->id, false);
            if (!managed.is<Resolution::Unidentified>()) {
                return managed;
            }
        }
        return Resolution::unidentified(model);
    }

    Resolution withDefaultFamily(const Family& family, const std::optional<std::string>& model) const {
        if (routing_.selectorsOverrideModel || holds(family)) {
            return Resolution::family(family.id, model, Source::defaultModel);
        }
        return Resolution::unmatched(model, unmatchedDetail(model, {&family}));
    }

    Resolution byDefaultRules() const {
        const auto rule =
            std::ranges::find_if(routing_.defaultModels, [this](const ZandrelDefaultModelRule& candidate) {
                return candidate.applies(platform_) &&
                       (candidate.whenAny.empty() ||
                        std::ranges::any_of(candidate.whenAny, [this](const ZandrelFlagCondition& condition) {
                            return capability_.holds(condition, invocation_, std::nullopt);
                        }));
            });
        if (rule == routing_.defaultModels.end()) {
            return Resolution::unmatched(
                std::nullopt, commandText() + " has no default model on " + std::string(platform_) + ".");
        }
        const std::optional<std::string> onlyModel =
            rule->models.size() == 1 ? std::optional(rule->models.front()) : std::nullopt;

        if (rule->family) {
            if (const auto family = routing_.family(*rule->family)) {
                return withDefaultFamily(*family, onlyModel);
            }
            return chosenDefault(*rule);
        }
        if (onlyModel && contains(routing_.identifiedModels, *onlyModel)) {
            Resolution resolution = byModel(*onlyModel, true);
            if (auto* family = std::get_if<Resolution::Family>(&resolution.value)) {
                family->source = Source::defaultModel;
            }
            return resolution;
        }
        if (const Family* family = onlyHoldingFamily(rule->models)) {
            return withDefaultFamily(*family, onlyModel);
        }
        return chosenDefault(*rule);
    }

    // The one family that lists any of the models; of several, the one whose selectors hold. A family
    // id stands for the first family that has it.
    const Family* onlyHoldingFamily(const Strings& models) const {
        std::vector<const Family*> listing;
        for (const auto& family : routing_.families) {
            const Family& first = *std::ranges::find(routing_.families, family.id, &Family::id);
            const bool listsAny = std::ranges::any_of(
                models, [&family](const std::string& model) { return contains(family.models, model); });
            if (listsAny && std::ranges::find(listing, &first) == listing.end()) {
                listing.push_back(&first);
            }
        }
        if (listing.size() > 1) {
            std::erase_if(listing, [this](const Family* family) { return !holds(*family); });
        }
        return listing.size() == 1 ? listing.front() : nullptr;
    }

    Resolution chosenDefault(const ZandrelDefaultModelRule& rule) const {
        const std::optional<std::string> choice = chooseDefault_ ? chooseDefault_(rule.models) : std::nullopt;
        if (choice && contains(rule.models, *choice)) {
            if (const Family* family = firstListing(*choice)) {
                return withDefaultFamily(*family, choice);
            }
        }
        return Resolution::unidentified(joined(rule.models, ", "));
    }

    // Always yields the routed family; the command line only decides its model.
    Resolution routerChoice(const Family& family) const {
        if (const auto model = modelValue(invocation_, modelFlags(family))) {
            const std::string id = canonicalId(*model);
            if (contains(family.models, id)) {
                return Resolution::family(family.id, id, Source::model);
            }
            if (firstListing(id) == nullptr) {
                return Resolution::family(family.id, *model, Source::identified);
            }
        }
        for (const auto& rule : routing_.defaultModels) {
            const bool forFamily = rule.family == family.id ||
                                   (!rule.models.empty() &&
                                    std::ranges::all_of(rule.models, [&family](const std::string& model) {
                                        return contains(family.models, model);
                                    }));
            if (rule.applies(platform_) && forFamily) {
                return Resolution::family(
                    family.id, rule.models.empty() ? std::nullopt : std::optional(rule.models.front()),
                    Source::defaultModel);
            }
        }
        return Resolution::family(family.id, std::nullopt, Source::defaultModel);
    }

    const ZandrelCommandCapability& capability_;
    const ZandrelCapabilityRouting& routing_;
    const ZandrelCommandInvocation& invocation_;
    std::string_view platform_;
    const ZandrelCommandCapability::Identify& identify_;
    const ZandrelCommandCapability::ChooseDefault& chooseDefault_;
};

}  // namespace

ZandrelFamilyResolution ZandrelCommandCapability::resolveFamily(const ZandrelCommandInvocation& invocation,
                                                                std::string_view platform,
                                                                const Identify& identify,
                                                                const ChooseDefault& chooseDefault,
                                                                const RoutedFamily& routedFamily) const {
    if (!routing) {
        return Resolution::unrouted();
    }
    return Resolver(*this, *routing, invocation, platform, identify, chooseDefault).resolve(routedFamily);
}

ZandrelFamilyResolutionReport ZandrelCommandCapability::resolutionReport(
    const ZandrelCommandInvocation& invocation, std::string_view platform, const Identify& identify,
    const ChooseDefault& chooseDefault, const RoutedFamily& routedFamily) const {
    return report(resolveFamily(invocation, platform, identify, chooseDefault, routedFamily), invocation,
                  identify);
}

}  // namespace zandrel
