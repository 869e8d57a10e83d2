#include "catalog/Qwen3VLEmbeddingResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> Qwen3VLEmbeddingResources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles({"config.json", "tokenizer_config.json"}, rootURL);
    for (const auto& more : {ModelFolderLayouts::missingWeightPathsNamingSingleFile(rootURL),
                             ModelFolderLayouts::missingTextTokenizerPaths(rootURL)}) {
        missing.insert(missing.end(), more.begin(), more.end());
    }
    return missing;
}

}  // namespace zandrel
