#include "catalog/Rereded2Resources.hpp"

#include <algorithm>
#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

// The loader opens shards beside the index only.
bool isPlainShardName(const std::string& name) {
    return name.ends_with(".safetensors") && fs::path(name).filename() == fs::path(name);
}

}  // namespace

std::vector<fs::path> Rereded2Resources::missingFiles(const fs::path& root, bool requiresDraft,
                                                      bool requiresSpeedDraft) {
    std::vector<std::string> names = {"config.json", "tokenizer.json", "tokenizer_config.json",
                                      "chat_template.jinja", "model.safetensors.index.json"};
    if (requiresDraft) {
        names.push_back("mtp.safetensors");
    }
    if (requiresSpeedDraft) {
        for (const char* folder : {"draft-head", "draft-fold"}) {
            for (const char* file : {"config.json", "head.safetensors", "model.safetensors.index.json"}) {
                names.push_back(std::string(folder) + "/" + file);
            }
        }
    }
    auto missing = ModelFolderLayouts::missingFiles(names, root);
    const fs::path index = root / "model.safetensors.index.json";
    const auto decoded = ModelFolderLayouts::openShardIndex(index);
    const auto shards = decoded ? decoded->shardFilenames() : std::vector<std::string>{};
    if (shards.empty() || !std::all_of(shards.begin(), shards.end(), isPlainShardName)) {
        if (std::find(missing.begin(), missing.end(), index) == missing.end()) {
            missing.push_back(index);
        }
        return missing;
    }
    const auto absent = ModelFolderLayouts::missingShardPaths(*decoded, shards);
    missing.insert(missing.end(), absent.begin(), absent.end());
    return missing;
}

}  // namespace zandrel
