#include "catalog/Q35Resources.hpp"

#include <set>
#include <string>
#include <system_error>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;
using ModelFolderLayouts::missingFiles;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The vision download fetches one named shard of the full model's index, so the other shards the
// index names are absent by design; the index must still decode, since the loader reads through it.
Q35Resources::PathList missingVisionComponentPaths(const fs::path& root, const std::string& shard) {
    const fs::path vision = root / "vision";
    Q35Resources::PathList missing =
        missingFiles({"config.json", "model.safetensors.index.json", shard, "preprocessor_config.json",
                      "video_preprocessor_config.json"},
                     vision);
    const fs::path index = vision / "model.safetensors.index.json";
    if (pathExists(index) && !ModelFolderLayouts::readShardIndex(index)) {
        missing.push_back(index);
    }
    return missing;
}

}  // namespace

Q35Resources::PathList Q35Resources::validate() const {
    PathList missing = missingFiles({"config.json"}, rootURL);
    const PathList weights = ModelFolderLayouts::missingWeightPaths(rootURL);
    missing.insert(missing.end(), weights.begin(), weights.end());
    const PathList tokenizer = missingFiles({"tokenizer.json"}, rootURL);
    missing.insert(missing.end(), tokenizer.begin(), tokenizer.end());
    if (!pathExists(rootURL / "chat_template.jinja") && !pathExists(rootURL / "tokenizer_config.json")) {
        missing.push_back(rootURL / "chat_template.jinja");
    }
    return missing;
}

Q35Resources::PathList Q35Resources::validateQ38MTPComponent() const {
    return missingFiles({"mtp/model.safetensors"}, rootURL);
}

Q35Resources::PathList Q35Resources::validateQ38VisionComponent() const {
    return missingVisionComponentPaths(rootURL, "model-00001-of-00018.safetensors");
}

Q35Resources::PathList Q35Resources::validateRuzuduVisionComponent() const {
    return missingVisionComponentPaths(rootURL, "model-00001-of-00016.safetensors");
}

Q35Resources::PathList Q35Resources::validateRuzudu35BMTPCompanion() const {
    const fs::path indexFile = rootURL / "model.safetensors.index.json";
    const auto index = ModelFolderLayouts::openShardIndex(indexFile);
    if (!index) {
        return {indexFile};
    }
    std::set<std::string> shards;
    for (const auto& [tensor, shard] : index->index().weightMap) {
        if (tensor.starts_with("mtp.")) {
            shards.insert(shard);
        }
    }
    if (shards.empty()) {
        // An index without the prediction head is the base model's, not the companion.
        return {indexFile};
    }
    return ModelFolderLayouts::missingShardPaths(*index, {shards.begin(), shards.end()});
}

}  // namespace zandrel
