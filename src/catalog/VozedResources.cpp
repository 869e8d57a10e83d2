#include "catalog/VozedResources.hpp"

#include <cstdio>
#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace {

std::string shardName(const char* format, int number) {
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

}  // namespace

std::vector<std::filesystem::path> VozedResources::missingFiles(const std::filesystem::path& root,
                                                                bool quantized) {
    std::vector<std::string> names = {"config.json", "generation_config.json", "tokenizer.json",
                                      "tokenizer_config.json", "chat_template.jinja"};
    if (quantized) {
        names.insert(names.end(), {"vozed-int4.json", "special_tokens_map.json"});
        for (int shard = 0; shard <= 4; ++shard) {
            names.push_back(shardName("model-%05d.safetensors", shard));
        }
        return ModelFolderLayouts::missingFiles(names, root);
    }
    names.push_back("model.safetensors.index.json");
    for (int shard = 1; shard <= 15; ++shard) {
        names.push_back(shardName("model-%05d-of-00015.safetensors", shard));
    }
    return ModelFolderLayouts::missingFilesAndIndexedShards(names, root);
}

}  // namespace zandrel
