#include "catalog/NemotronHResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> NemotronHResources::missingTargetFiles(
    const std::filesystem::path& rootURL) {
    return ModelFolderLayouts::missingShardedChatCheckpointPaths(rootURL);
}

std::vector<std::filesystem::path> NemotronHResources::missingRIzoriFiles(
    const std::filesystem::path& rootURL) {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors"}, rootURL);
}

}  // namespace zandrel
