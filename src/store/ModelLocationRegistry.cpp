#include "store/ModelLocationRegistry.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SharedFileUpdate.hpp"
#include "platform/Unicode.hpp"
#include "store/StorePath.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {
namespace {

std::string describe(ModelLocationRegistryError::Case errorCase, const std::filesystem::path& file,
                     std::error_code error) {
    switch (errorCase) {
        case ModelLocationRegistryError::Case::unreadable:
            return "Cannot read the model location registry " + file.string() + ": " + error.message();
        case ModelLocationRegistryError::Case::corruptFile:
            return "The model location registry " + file.string() +
                   " could not be opened because it isn't in the correct format.";
    }
    return "Cannot use the model location registry " + file.string();
}

std::string folderPath(const std::filesystem::path& folder) {
    return storepath::normalizedFolderPath(folder.string());
}

ModelLocationRegistry decode(const nlohmann::json& document) {
    json::asObject(document);
    ModelLocationRegistry registry{json::requireInt64(document, "schema_version"), {}, {}};
    const auto& roots = json::requireArray(document, "search_roots");
    for (std::size_t index = 0; index < roots.size(); ++index) {
        registry.searchRoots.push_back(
            json::asString(roots[index], "search_roots[" + std::to_string(index) + "]"));
    }
    const auto& bindings = json::requireArray(document, "bindings");
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        const std::string path = "bindings[" + std::to_string(index) + "]";
        const auto& binding = json::asObject(bindings[index], path);
        registry.bindings.push_back({json::requireString(binding, "model_id", path),
                                     json::requireString(binding, "path", path),
                                     json::requireBool(binding, "usage_terms_acknowledged", path)});
    }
    return registry;
}

nlohmann::json encode(const ModelLocationRegistry& registry) {
    nlohmann::json bindings = nlohmann::json::array();
    for (const auto& binding : registry.bindings) {
        bindings.push_back({{"model_id", binding.modelID},
                            {"path", binding.path},
                            {"usage_terms_acknowledged", binding.usageTermsAcknowledged}});
    }
    return {{"schema_version", registry.schemaVersion},
            {"search_roots", registry.searchRoots},
            {"bindings", bindings}};
}

}  // namespace

ModelLocationRegistryError::ModelLocationRegistryError(Case errorCase, const std::filesystem::path& file,
                                                       std::error_code error)
    : PathError(errorCase, describe(errorCase, file, error), file, error) {}

ModelLocationRegistryError::ModelLocationRegistryError(const OutsideFileError& refusal)
    : PathError(Case::unreadable, std::string("Cannot read the model location registry: ") + refusal.what(),
                refusal.path(), refusal.error()) {}

std::filesystem::path ModelLocationRegistry::fileURL() {
    return ZandrelModelPaths::applicationSupportBase() / "model_locations.json";
}

ModelLocationRegistry ModelLocationRegistry::empty() {
    return {currentSchemaVersion, {}, {}};
}

ModelLocationRegistry ModelLocationRegistry::load(const std::filesystem::path& file) {
    std::optional<std::string> bytes;
    try {
        bytes = readOutsideFileIfPresent(file, {maximumFileBytes});
    } catch (const OutsideFileError& refusal) {
        throw ModelLocationRegistryError(refusal);
    }
    if (!bytes) {
        return empty();
    }
    const auto registry = decode(json::parseJsonWithUniqueKeys(*bytes));
    if (registry.schemaVersion != currentSchemaVersion) {
        throw ModelLocationRegistryError(ModelLocationRegistryError::Case::corruptFile, file);
    }
    return registry.normalized();
}

ModelLocationRegistry ModelLocationRegistry::update(
    const std::filesystem::path& file, const std::function<void(ModelLocationRegistry&)>& change) {
    const FileLock lock = lockForUpdate(file);
    const auto current = load(file);
    auto changed = current;
    change(changed);
    changed = changed.normalized();
    if (changed != current) {
        changed.save(file);
    }
    return changed;
}

ModelLocationRegistry ModelLocationRegistry::loadLeniently(const std::filesystem::path& file) noexcept {
    try {
        return load(file);
    } catch (...) {
        return empty();
    }
}

void ModelLocationRegistry::save(const std::filesystem::path& file) const {
    const std::string bytes =
        JsonEncoder::encode(encode(normalized()), JsonEncoder::Options::prettySortedPlainSlashes());
    if (file.has_parent_path()) {
        ensureFolder(file.parent_path());
    }
    writeFileAtomically(file, bytes, 0600);
}

ModelLocationRegistry ModelLocationRegistry::normalized() const {
    ModelLocationRegistry result = empty();
    std::set<std::string> seenRoots;
    for (const auto& root : searchRoots) {
        auto path = folderPath(root);
        if (seenRoots.insert(path).second) {
            result.searchRoots.push_back(std::move(path));
        }
    }
    std::set<std::pair<std::string, std::string>> seenBindings;
    for (const auto& binding : bindings) {
        Binding normal{lowercased(binding.modelID), folderPath(binding.path), binding.usageTermsAcknowledged};
        if (seenBindings.emplace(normal.modelID, normal.path).second) {
            result.bindings.push_back(std::move(normal));
        }
    }
    return result;
}

void ModelLocationRegistry::addSearchRoot(const std::filesystem::path& folder) {
    removeSearchRoot(folder);
    searchRoots.push_back(folderPath(folder));
}

bool ModelLocationRegistry::removeSearchRoot(const std::filesystem::path& folder) {
    const auto path = folderPath(folder);
    const auto removed =
        std::erase_if(searchRoots, [&](const std::string& root) { return folderPath(root) == path; });
    return removed > 0;
}

void ModelLocationRegistry::addBinding(std::string_view modelID, const std::filesystem::path& folder,
                                       bool usageTermsAcknowledged) {
    removeBindings(modelID, folder);
    bindings.push_back({lowercased(modelID), folderPath(folder), usageTermsAcknowledged});
}

std::int64_t ModelLocationRegistry::removeBindings(std::string_view modelID,
                                                   const std::optional<std::filesystem::path>& folder) {
    const auto id = lowercased(modelID);
    const auto path = folder ? std::optional(folderPath(*folder)) : std::nullopt;
    const auto removed = std::erase_if(bindings, [&](const Binding& binding) {
        return lowercased(binding.modelID) == id && (!path || folderPath(binding.path) == *path);
    });
    return static_cast<std::int64_t>(removed);
}

}  // namespace zandrel
