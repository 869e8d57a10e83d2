#include "store/ZandrelModelPaths.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ApplicationSupport.hpp"
#include "platform/UserDefaults.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "store/StorePath.hpp"
#include "store/ZandrelModelLocations.hpp"

namespace zandrel {
namespace {

struct OverrideState {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    bool includeRegisteredLocations = false;
};

OverrideState& overrideState() {
    static OverrideState state;
    return state;
}

std::optional<std::string> nonEmptyVariable(const EnvironmentMap& environment, std::string_view name) {
    const auto entry = environment.find(std::string(name));
    if (entry == environment.end() || entry->second.empty()) {
        return std::nullopt;
    }
    return entry->second;
}

bool isUsableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), R_OK) == 0;
}

// A named folder that is the default folder in another spelling is reported as the default.
std::filesystem::path activeFolder(const std::filesystem::path& configured) {
    const auto fallback = ZandrelModelPaths::defaultModelsDir();
    return configured == fallback ? fallback : configured;
}

ModelLocationSnapshot processSnapshot() {
    return ZandrelModelLocations::snapshot(currentEnvironment(), UserDefaults::standard(),
                                           ModelLocationRegistry::fileURL());
}

}  // namespace

ModelStorePathError ModelStorePathError::unsafeModelID(std::string_view modelID) {
    return {Case::unsafeModelID,
            "Model id cannot name a folder of the model store: \"" + std::string(modelID) + "\""};
}

ModelStorePathError ModelStorePathError::unsafeRelativePath(std::string_view relativePath) {
    return {Case::unsafeRelativePath,
            "Model file path must stay inside the model store: \"" + std::string(relativePath) + "\""};
}

const std::filesystem::path& ZandrelModelPaths::applicationSupportBase() {
    static const std::filesystem::path base = dataBase(currentEnvironment());
    return base;
}

std::filesystem::path ZandrelModelPaths::defaultModelsDir() {
    return storepath::standardized(applicationSupportBase() / "models");
}
std::filesystem::path ZandrelModelPaths::downloadsDir() {
    return applicationSupportBase() / "downloads";
}
std::filesystem::path ZandrelModelPaths::adaptersDir() {
    return applicationSupportBase() / "adapters";
}
std::filesystem::path ZandrelModelPaths::outputDir() {
    return applicationSupportBase() / "output";
}
std::filesystem::path ZandrelModelPaths::outputDir(std::string_view purpose) {
    return outputDir() / std::string(purpose);
}
std::filesystem::path ZandrelModelPaths::modelCacheBase() {
    return applicationSupportBase() / "model-cache";
}

ZandrelModelPaths::ModelStoreResolution ZandrelModelPaths::modelStoreResolution(
    const EnvironmentMap& environment, const UserDefaults& defaults) {
    if (auto folder = processModelsDirOverride()) {
        return {ModelStoreSource::processOverride, activeFolder(*folder), folder, false};
    }
    if (auto named = nonEmptyVariable(environment, modelsDirEnvironmentKey)) {
        const auto configured = storepath::normalizedFolder(*named, environment);
        return {ModelStoreSource::environment, activeFolder(configured), configured, false};
    }
    const auto persisted = defaults.string(std::string(modelStorageActivePathDefaultsKey));
    if (persisted && !persisted->empty()) {
        const auto configured = storepath::normalizedFolder(*persisted, environment);
        if (configured == defaultModelsDir()) {
            return {ModelStoreSource::persisted, defaultModelsDir(), configured, false};
        }
        // A store on a volume that is not mounted must not make every command fail.
        if (isUsableFolder(configured)) {
            return {ModelStoreSource::persisted, configured, configured, false};
        }
        return {ModelStoreSource::persisted, defaultModelsDir(), configured, true};
    }
    return {ModelStoreSource::defaultStore, defaultModelsDir(), std::nullopt, false};
}

std::filesystem::path ZandrelModelPaths::modelsDir() {
    return modelStoreResolution(currentEnvironment(), UserDefaults::standard()).activeModelsDir;
}

std::optional<std::filesystem::path> ZandrelModelPaths::configuredModelsDir() {
    return modelStoreResolution(currentEnvironment(), UserDefaults::standard()).configuredModelsDir;
}

bool ZandrelModelPaths::isUsingFallbackModelsDir() {
    return modelStoreResolution(currentEnvironment(), UserDefaults::standard()).isFallbackToDefault;
}

ZandrelModelPaths::ModelStoreSource ZandrelModelPaths::modelStoreSource() {
    return modelStoreResolution(currentEnvironment(), UserDefaults::standard()).source;
}

std::filesystem::path ZandrelModelPaths::modelDir(std::string_view modelID) {
    if (!storepath::isSafeFolderName(modelID)) {
        throw ModelStorePathError::unsafeModelID(modelID);
    }
    return modelsDir() / std::string(modelID);
}

void ZandrelModelPaths::setProcessModelsDirOverride(const std::optional<std::filesystem::path>& folder,
                                                    bool includeRegisteredLocations) {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    state.folder = folder ? std::optional(storepath::standardized(*folder)) : std::nullopt;
    state.includeRegisteredLocations = folder && includeRegisteredLocations;
}

std::optional<std::filesystem::path> ZandrelModelPaths::processModelsDirOverride() {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    return state.folder;
}

bool ZandrelModelPaths::includesRegisteredModelLocations(const EnvironmentMap& environment) {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    if (state.folder) {
        return state.includeRegisteredLocations;
    }
    return !nonEmptyVariable(environment, modelsDirEnvironmentKey);
}

bool ZandrelModelPaths::includesRegisteredLocations() {
    return includesRegisteredModelLocations(currentEnvironment());
}

std::filesystem::path ZandrelModelPaths::resolveModelDir(std::string_view modelID,
                                                         const FolderValidator& validator) {
    if (!storepath::isSafeFolderName(modelID)) {
        throw ModelStorePathError::unsafeModelID(modelID);
    }
    const auto snapshot = processSnapshot();
    for (const auto& candidate : snapshot.candidates(modelID)) {
        if (validator(candidate.rootURL)) {
            return candidate.rootURL;
        }
    }
    return modelsDir() / std::string(modelID);
}

std::filesystem::path ZandrelModelPaths::resolveModelFile(std::string_view relativePath,
                                                          const FolderValidator& validator) {
    if (!storepath::isSafeRelativePath(relativePath)) {
        throw ModelStorePathError::unsafeRelativePath(relativePath);
    }
    const auto snapshot = processSnapshot();
    std::vector<std::filesystem::path> roots{snapshot.primaryRoot};
    for (const auto& root : snapshot.searchRoots) {
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
            roots.push_back(root);
        }
    }
    for (const auto& root : roots) {
        const auto location = root / std::string(relativePath);
        if (validator(location)) {
            return location;
        }
    }
    return modelsDir() / std::string(relativePath);
}

std::filesystem::path ZandrelModelPaths::ensureModelsDirectory() {
    const auto folder = modelsDir();
    try {
        ensureFolder(folder);
    } catch (const ApplicationSupportError& error) {
        // The message already names the folder.
        throw ModelStorePathError(ModelStorePathErrorCase::cannotCreate, error.what());
    }
    return folder;
}

}  // namespace zandrel
