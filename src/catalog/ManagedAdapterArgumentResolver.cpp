#include "catalog/ManagedAdapterArgumentResolver.hpp"

#include "catalog/ManagedAdapterCatalog.hpp"
#include "catalog/ManagedAdapterResolutionError.hpp"
#include "platform/Unicode.hpp"
#include "store/StorePath.hpp"

namespace zandrel {

std::optional<std::string> ManagedAdapterArgumentResolver::resolve(const std::optional<std::string>& argument,
                                                                   std::string_view baseModelID,
                                                                   const std::filesystem::path& adaptersRoot,
                                                                   bool requireInstalled) {
    if (!argument) {
        return std::nullopt;
    }
    const std::string text = trimmed(*argument);
    if (text.empty()) {
        return std::nullopt;
    }
    if (!requireInstalled) {
        if (const auto adapter = ManagedAdapterCatalog::spec(text)) {
            if (!adapter->supports(baseModelID)) {
                throw ManagedAdapterResolutionError::incompatibleBaseModel(
                    adapter->id, adapter->compatibleBaseModelIDs, std::string(baseModelID));
            }
            return adapter->installedFileURL(adaptersRoot).string();
        }
    }
    if (const auto installed =
            ManagedAdapterCatalog::resolveInstalledReference(text, baseModelID, adaptersRoot)) {
        return installed->string();
    }
    std::filesystem::path location(text);
    if (!location.is_absolute()) {
        location = std::filesystem::current_path() / location;
    }
    return storepath::standardized(location).string();
}

}  // namespace zandrel
