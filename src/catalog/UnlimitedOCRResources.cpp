#include "catalog/UnlimitedOCRResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> UnlimitedOCRResources::missingFiles(const std::filesystem::path& root) {
    return ModelFolderLayouts::missingFilesAndIndexedShards(
        {"config.json", "tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
         "model.safetensors.index.json", "model-00001-of-00002.safetensors",
         "model-00002-of-00002.safetensors"},
        root);
}

}  // namespace zandrel
