#include "catalog/LagunaResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> LagunaResources::missingTargetFiles(const std::filesystem::path& rootURL) {
    return ModelFolderLayouts::missingShardedChatCheckpointPaths(rootURL);
}

std::vector<std::filesystem::path> LagunaResources::missingDFlashFiles(const std::filesystem::path& rootURL) {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors"}, rootURL);
}

}  // namespace zandrel
