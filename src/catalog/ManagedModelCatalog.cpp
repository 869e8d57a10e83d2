#include "catalog/ManagedModelCatalog.hpp"

#include <stdexcept>
#include <unordered_map>

#include "platform/Unicode.hpp"

namespace zandrel::ManagedModelCatalog {

namespace {

std::string normalizedName(std::string_view name) {
    return lowercased(trimmed(name));
}

using ExactIDIndex = std::unordered_map<std::string, const ManagedModelSpec*>;

const std::vector<const std::vector<ManagedModelSpec>*>& areaTables() {
    static const std::vector<const std::vector<ManagedModelSpec>*> tables = {
        &imageSpecs(),  &chatSpecs(),       &speechSpecs(), &textUtilitySpecs(), &visionSpecs(),
        &musicSpecs(),  &audioSpecs(),      &soundEffectSpecs(), &videoSpecs(), &geoExpansionSpecs()};
    return tables;
}

const std::vector<ManagedModelSpec>& companionTable() {
    static const std::vector<ManagedModelSpec> table = companionSpecs();
    return table;
}

// Every known record in join order, companions last, pointing into the tables themselves: the
// lookups run in every command that names a model, so they never copy the records.
const std::vector<const ManagedModelSpec*>& knownRecords() {
    static const std::vector<const ManagedModelSpec*> records = [] {
        std::vector<const ManagedModelSpec*> list;
        for (const auto* table : areaTables()) {
            for (const auto& record : *table) {
                list.push_back(&record);
            }
        }
        for (const auto& record : companionTable()) {
            list.push_back(&record);
        }
        return list;
    }();
    return records;
}

// Ids are unique by construction of the tables; a duplicate is a defect of the catalog data,
// which no input can cause, so it stops the program instead of shadowing a model.
const ExactIDIndex& exactIDIndex() {
    static const ExactIDIndex index = [] {
        ExactIDIndex built;
        for (const auto* known : knownRecords()) {
            if (!built.emplace(known->id(), known).second) {
                throw std::logic_error("Duplicate managed model id in the catalog: " + known->id());
            }
        }
        return built;
    }();
    return index;
}

const ManagedModelSpec* findExact(const std::string& key) {
    const auto& index = exactIDIndex();
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

}  // namespace

const std::vector<ManagedModelSpec>& allSpecs() {
    static const std::vector<ManagedModelSpec> joined = [] {
        std::vector<ManagedModelSpec> specs;
        for (const auto* table : areaTables()) {
            specs.insert(specs.end(), table->begin(), table->end());
        }
        return specs;
    }();
    return joined;
}

const std::vector<ManagedModelSpec>& allKnownSpecs() {
    static const std::vector<ManagedModelSpec> known = [] {
        std::vector<ManagedModelSpec> specs = allSpecs();
        specs.insert(specs.end(), companionTable().begin(), companionTable().end());
        return specs;
    }();
    return known;
}

std::vector<std::string> allModelIDs() {
    std::vector<std::string> ids;
    ids.reserve(allSpecs().size());
    for (const auto& listed : allSpecs()) {
        ids.push_back(listed.id());
    }
    return ids;
}

std::optional<ManagedModelSpec> spec(std::string_view name) {
    const std::string key = normalizedName(name);
    if (const auto* exact = findExact(key)) {
        return *exact;
    }
    for (const auto* known : knownRecords()) {
        if (known->upstreamRepoId() && lowercased(*known->upstreamRepoId()) == key) {
            return *known;
        }
    }
    return std::nullopt;
}

std::optional<ManagedModelSpec> specForExactID(std::string_view name) {
    if (const auto* exact = findExact(normalizedName(name))) {
        return *exact;
    }
    return std::nullopt;
}

std::optional<ManagedModelAPIProfile> apiProfile(std::string_view name) {
    const auto found = spec(name);
    if (found && found->apiAvailability() == ManagedModelAPIAvailability::cliOnly) {
        return std::nullopt;
    }
    if (found && found->apiProfile()) {
        return found->apiProfile();
    }
    // Only the category-independent rule can apply to a name the catalog does not profile.
    return ManagedModelAPIProfile::companion(name, std::nullopt);
}

std::string missingHubSourceMessage(std::string_view id) {
    return "Model " + std::string(id) +
           " does not have a Hugging Face Hub source in this public build. Install it from a local path or "
           "choose a model listed by `zandrel model capabilities --recommended`.";
}

}  // namespace zandrel::ManagedModelCatalog
