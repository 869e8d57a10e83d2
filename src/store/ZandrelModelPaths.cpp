#include "store/ZandrelModelPaths.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/ApplicationSupport.hpp"
#include "platform/Environment.hpp"

namespace zandrel {
namespace {

struct OverrideState {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    bool includeRegisteredLocations = true;
};

OverrideState& overrideState() {
    static OverrideState state;
    return state;
}

}  // namespace

const std::filesystem::path& ZandrelModelPaths::applicationSupportBase() {
    static const std::filesystem::path base = dataBase(currentEnvironment());
    return base;
}

std::filesystem::path ZandrelModelPaths::downloadsDirectory() { return applicationSupportBase() / "downloads"; }
std::filesystem::path ZandrelModelPaths::adaptersDirectory() { return applicationSupportBase() / "adapters"; }
std::filesystem::path ZandrelModelPaths::outputDirectory() { return applicationSupportBase() / "output"; }
std::filesystem::path ZandrelModelPaths::modelCacheDirectory() { return applicationSupportBase() / "model-cache"; }

void ZandrelModelPaths::setProcessModelsDirOverride(const std::optional<std::filesystem::path>& folder,
                                                    bool includeRegisteredLocations) {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    state.folder = folder;
    state.includeRegisteredLocations = folder ? includeRegisteredLocations : true;
}

std::optional<std::filesystem::path> ZandrelModelPaths::processModelsDirOverride() {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    return state.folder;
}

bool ZandrelModelPaths::includesRegisteredLocations() {
    auto& state = overrideState();
    std::lock_guard lock(state.mutex);
    return state.includeRegisteredLocations;
}

std::filesystem::path ZandrelModelPaths::modelsDirectory() {
    if (auto folder = processModelsDirOverride()) {
        return *folder;
    }
    const char* fromEnvironment = std::getenv(std::string(modelsDirEnvironmentKey).c_str());
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
    return applicationSupportBase() / "models";
}

std::filesystem::path ZandrelModelPaths::ensureModelsDirectory() {
    const auto folder = modelsDirectory();
    try {
        ensureFolder(folder);
    } catch (const ApplicationSupportError& error) {
        // The message already names the folder.
        throw ModelStorePathError(error.what());
    }
    return folder;
}

}  // namespace zandrel
