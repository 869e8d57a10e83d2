#include "catalog/Krea2Resources.hpp"

#include <system_error>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

std::vector<fs::path> Krea2Resources::validate() const {
    std::vector<fs::path> missing = ModelFolderLayouts::missingFiles(
        {"model_index.json", "scheduler/scheduler_config.json", "text_encoder/config.json",
         "text_encoder/model.safetensors", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
         "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors.index.json",
         "vae/config.json", "vae/diffusion_pytorch_model.safetensors"},
        rootURL);
    // Without the index the shards a load needs are unknown, and the index is reported already.
    const fs::path index = rootURL / "transformer" / "diffusion_pytorch_model.safetensors.index.json";
    std::error_code error;
    if (fs::exists(index, error)) {
        const auto shards = ModelFolderLayouts::missingShardPaths(index);
        missing.insert(missing.end(), shards.begin(), shards.end());
    }
    return missing;
}

}  // namespace zandrel
