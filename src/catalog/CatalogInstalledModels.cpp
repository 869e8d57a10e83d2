#include "catalog/CatalogInstalledModels.hpp"

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "store/ZandrelModelLocations.hpp"

namespace zandrel::CatalogInstalledModels {

namespace fs = std::filesystem;

std::optional<InstalledModelDescriptor> descriptor(ManagedModelID id) {
    const auto spec = ManagedModelCatalog::spec(rawValue(id));
    if (!spec) {
        return std::nullopt;
    }
    std::vector<ManagedModelID> fallbacks;
    for (const std::string& fallback : spec->resolutionFallbackIDs()) {
        if (const auto fallbackID = managedModelID(fallback)) {
            fallbacks.push_back(*fallbackID);
        }
    }
    return InstalledModelDescriptor{id, spec->upstreamRepoId(), std::move(fallbacks),
                                    spec->usageRestriction().has_value()};
}

bool isRuntimeReady(ManagedModelID id, const fs::path& folder) {
    const auto spec = ManagedModelCatalog::spec(rawValue(id));
    return spec && ManagedModelFolderRules::isManagedRuntimeReady(*spec, folder);
}

InstalledModelResolver::Resolution resolve(const InstalledModelResolver& resolver, ManagedModelID id) {
    return resolver.resolve(id, descriptor, isRuntimeReady);
}

std::optional<InstalledModelResolver::Resolution> resolveIfPresent(const InstalledModelResolver& resolver,
                                                                   std::string_view name) {
    const auto spec = ManagedModelCatalog::spec(name);
    const auto id = spec ? spec->modelID() : std::nullopt;
    if (!id) {
        return std::nullopt;
    }
    try {
        return resolve(resolver, *id);
    } catch (const InstalledModelResolver::ResolverError&) {
        return std::nullopt;
    }
}

std::optional<fs::path> installedRoot(ManagedModelID id) {
    try {
        const InstalledModelResolver resolver(ZandrelModelLocations::snapshot(
            currentEnvironment(), UserDefaults::standard(), ModelLocationRegistry::fileURL()));
        return resolve(resolver, id).candidate.rootURL;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zandrel::CatalogInstalledModels
