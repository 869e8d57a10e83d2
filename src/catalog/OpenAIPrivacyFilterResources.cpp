#include "catalog/OpenAIPrivacyFilterResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> OpenAIPrivacyFilterResources::validate() const {
    auto missing =
        ModelFolderLayouts::missingFiles({"config.json", "tokenizer_config.json", "tokenizer.json"}, rootURL);
    const auto weights = ModelFolderLayouts::missingWeightPaths(rootURL);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

}  // namespace zandrel
