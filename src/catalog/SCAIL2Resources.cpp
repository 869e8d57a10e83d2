#include "catalog/SCAIL2Resources.hpp"

#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> SCAIL2Resources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles(
        {"config.json", "clip.safetensors", "tokenizer.json", "vae.safetensors", "LICENSE", "README.md",
         "ZANDREL_CONVERSION.json"},
        rootURL);
    for (const std::string stem : {"model", "t5_encoder"}) {
        const auto weights = ModelFolderLayouts::missingSingleFileOrShardedWeights(
            rootURL, stem + ".safetensors", stem + ".safetensors.index.json");
        missing.insert(missing.end(), weights.begin(), weights.end());
    }
    return missing;
}

}  // namespace zandrel
