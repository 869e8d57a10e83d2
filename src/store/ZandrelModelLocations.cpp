#include "store/ZandrelModelLocations.hpp"

#include <vector>

#include "store/ZandrelModelPaths.hpp"

namespace zandrel {

ModelLocationSnapshot ZandrelModelLocations::snapshot(const EnvironmentMap& environment,
                                                      const UserDefaults& defaults,
                                                      const std::filesystem::path& registryURL) {
    const auto primaryRoot = ZandrelModelPaths::modelStoreResolution(environment, defaults).activeModelsDir;
    if (!ZandrelModelPaths::includesRegisteredModelLocations(environment)) {
        return {primaryRoot, {}, {}};
    }
    const auto registry = ModelLocationRegistry::loadLeniently(registryURL);
    return {primaryRoot,
            std::vector<std::filesystem::path>(registry.searchRoots.begin(), registry.searchRoots.end()),
            registry.bindings};
}

}  // namespace zandrel
