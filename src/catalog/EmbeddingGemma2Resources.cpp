#include "catalog/EmbeddingGemma2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> EmbeddingGemma2Resources::validate() const {
    auto missing =
        ModelFolderLayouts::missingFiles({"config.json", "tokenizer.json", "tokenizer_config.json"}, rootURL);
    const auto weights = ModelFolderLayouts::missingWeightPathsNamingSingleFile(rootURL);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

}  // namespace zandrel
