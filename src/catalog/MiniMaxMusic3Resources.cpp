#include "catalog/MiniMaxMusic3Resources.hpp"

#include <algorithm>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

std::vector<fs::path> MiniMaxMusic3Resources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles(
        {"LICENSE", "config.json", "modular_model_index.json", "condition_encoder/config.json",
         "condition_encoder/diffusion_pytorch_model.safetensors", "language_model/config.json",
         "rvq_depth_decoder/config.json", "rvq_depth_decoder/diffusion_pytorch_model.safetensors",
         "scheduler/scheduler_config.json", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
         "transformer/config.json", "vocoder/config.json", "vocoder/diffusion_pytorch_model.safetensors"},
        rootURL);
    for (const char* component : {"language_model", "transformer"}) {
        const fs::path folder = rootURL / component;
        const std::vector<std::string> candidates = {
            "model.safetensors.index.json", "diffusion_pytorch_model.safetensors.index.json",
            "model.safetensors", "diffusion_pytorch_model.safetensors"};
        const auto absent = ModelFolderLayouts::missingFiles(candidates, folder);
        const auto first = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& name) {
            return std::find(absent.begin(), absent.end(), folder / name) == absent.end();
        });
        if (first == candidates.end()) {
            missing.push_back(folder / "*.safetensors");
        } else if (first->ends_with(".index.json")) {
            const auto shards = ModelFolderLayouts::missingIndexedShardPaths(folder / *first);
            missing.insert(missing.end(), shards.begin(), shards.end());
        }
    }
    return missing;
}

}  // namespace zandrel
