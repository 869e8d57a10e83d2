#include "catalog/QwenImage21Resources.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

std::vector<fs::path> QwenImage21Resources::validate() const {
    const auto exists = [&](const std::string& relative) {
        std::error_code error;
        return fs::exists(rootURL / relative, error);
    };
    std::vector<std::string> required = {"model_index.json",
                                         "processor/tokenizer.json",
                                         "processor/tokenizer_config.json",
                                         "text_encoder/config.json",
                                         "transformer/config.json",
                                         "vae/config.json",
                                         "vae/diffusion_pytorch_model.safetensors",
                                         "scheduler/scheduler_config.json"};
    required.emplace_back(exists("processor/processor_config.json") ? "processor/processor_config.json"
                                                                    : "processor/preprocessor_config.json");
    std::vector<fs::path> shardsMissing;
    for (const auto& [component, stem] :
         {std::pair<std::string, std::string>{"text_encoder", "model"},
          std::pair<std::string, std::string>{"transformer", "diffusion_pytorch_model"}}) {
        const std::string single = component + "/" + stem + ".safetensors";
        if (exists(single)) {
            required.push_back(single);
            continue;
        }
        const std::string index = single + ".index.json";
        required.push_back(index);
        if (!exists(index)) {
            continue;
        }
        const auto decoded = ModelFolderLayouts::openShardIndex(rootURL / index);
        const auto shards = decoded ? decoded->shardFilenames() : std::vector<std::string>{};
        const bool bare = std::all_of(shards.begin(), shards.end(), [](const std::string& name) {
            return fs::path(name).filename().string() == name;
        });
        if (shards.empty() || !bare) {
            return {rootURL / index};
        }
        for (fs::path& shard : ModelFolderLayouts::missingShardPaths(*decoded, shards)) {
            shardsMissing.push_back(std::move(shard));
        }
    }
    std::vector<fs::path> missing = ModelFolderLayouts::missingFiles(required, rootURL);
    missing.insert(missing.end(), shardsMissing.begin(), shardsMissing.end());
    return missing;
}

}  // namespace zandrel
