#include "catalog/Cosmos3Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> Cosmos3Resources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles(
        {"transformer/config.json", "vae/config.json", "scheduler/scheduler_config.json",
         "text_tokenizer/tokenizer_config.json", "text_tokenizer/tokenizer.json"},
        rootURL);
    for (const char* component : {"transformer", "vae"}) {
        const std::string single = std::string(component) + "/diffusion_pytorch_model.safetensors";
        const auto weights =
            ModelFolderLayouts::missingSingleFileOrShardedWeights(rootURL, single, single + ".index.json");
        missing.insert(missing.end(), weights.begin(), weights.end());
    }
    return missing;
}

std::vector<std::filesystem::path> Cosmos3Resources::validateReasoner() const {
    // The runtime opens the reasoner's weights through its index, so every shard it names is needed.
    return ModelFolderLayouts::missingFilesAndIndexedShards(
        {"config.json", "model.safetensors.index.json", "tokenizer_config.json", "tokenizer.json",
         "chat_template.jinja", "processor_config.json", "preprocessor_config.json",
         "video_preprocessor_config.json", "vision_encoder/model.safetensors"},
        rootURL);
}

std::vector<std::filesystem::path> Cosmos3Resources::validateSuperTextToImage() const {
    auto missing = validate();
    const auto index = ModelFolderLayouts::missingFiles({"modular_model_index.json"}, rootURL);
    missing.insert(missing.end(), index.begin(), index.end());
    return missing;
}

}  // namespace zandrel
