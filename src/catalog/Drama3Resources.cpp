#include "catalog/Drama3Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> Drama3Resources::missingFiles(const std::filesystem::path& root) {
    return ModelFolderLayouts::missingFilesAndIndexedShards(
        {"config.json", "tokenizer.json", "tokenizer_config.json", "codec.pth", "LICENSE",
         "model.safetensors.index.json"},
        root);
}

}  // namespace zandrel
