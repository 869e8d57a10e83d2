#include "catalog/MarigoldV2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

std::vector<fs::path> MarigoldV2Resources::validate() const {
    auto missing =
        ModelFolderLayouts::missingFiles({"model_index.json", "transformer/config.json", "vae/config.json",
                                          "vae/diffusion_pytorch_model.safetensors"},
                                         rootURL);
    const auto transformer = ModelFolderLayouts::missingFiles(
        {"transformer/diffusion_pytorch_model.safetensors.index.json",
         "transformer/diffusion_pytorch_model.safetensors", "transformer/model.safetensors"},
        rootURL);
    if (transformer.size() == 3) {
        missing.push_back(transformer.front());
    } else {
        const auto shards = ModelFolderLayouts::missingIndexedShardPaths(
            rootURL / "transformer/diffusion_pytorch_model.safetensors.index.json");
        missing.insert(missing.end(), shards.begin(), shards.end());
    }
    std::error_code error;
    const fs::path adapter = fs::exists(rootURL / "marigold", error) ? rootURL / "marigold" : rootURL;
    const auto adapterFiles = ModelFolderLayouts::missingFiles(
        {checkpointDirectory + "/trainables.safetensors",
         "qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_embeds.pt",
         "qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_mask.pt"},
        adapter);
    missing.insert(missing.end(), adapterFiles.begin(), adapterFiles.end());
    return missing;
}

}  // namespace zandrel
