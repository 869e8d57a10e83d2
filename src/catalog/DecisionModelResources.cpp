#include "catalog/DecisionModelResources.hpp"

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "catalog/ModelFolderLayouts.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace fs = std::filesystem;
using PathList = DecisionModelResources::PathList;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// None when the document cannot be read, is not an object or has no string "model_type".
std::optional<std::string> modelType(const fs::path& config) {
    const auto text = ModelFolderLayouts::readTextFile(config);
    if (!text) {
        return std::nullopt;
    }
    try {
        return json::requireString(json::asObject(json::parseJson(*text)), "model_type");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool anyUnusableDocument(const fs::path& root, const std::vector<std::string>& documents) {
    for (const std::string& document : documents) {
        if (ModelFolderLayouts::jsonObjectProblem(root / document)) {
            return true;
        }
    }
    return false;
}

PathList paths(const fs::path& root, const std::vector<std::string>& names) {
    PathList result;
    for (const std::string& name : names) {
        result.push_back(root / name);
    }
    return result;
}

// The shards of `shards` a load could not open, judged as every other index's shards are.
PathList unloadable(const fs::path& indexFile, const std::set<std::string>& shards) {
    const auto index = ModelFolderLayouts::openShardIndex(indexFile);
    if (!index) {
        return {indexFile};
    }
    return ModelFolderLayouts::missingShardPaths(*index, {shards.begin(), shards.end()});
}

// The Omni variant loads only the thinker, so only the shards holding its tensors are needed.
PathList missingDizuOmniFiles(const fs::path& root) {
    const fs::path indexFile = root / "model.safetensors.index.json";
    PathList missing = ModelFolderLayouts::missingFiles(
        {"config.json", "tokenizer.json", "tokenizer_config.json", "processor_config.json",
         "joint_head_config.json", "joint_head.safetensors", "model.safetensors.index.json"},
        root);
    if (!missing.empty()) {
        return missing;
    }
    if (anyUnusableDocument(root, {"config.json", "processor_config.json", "joint_head_config.json"})) {
        return {root / "config.json"};
    }
    const auto index = ModelFolderLayouts::readShardIndex(indexFile);
    if (!index) {
        return {root / "config.json"};
    }
    const auto& map = index->weightMap;
    if (!map.contains("thinker.model.embed_tokens.weight") || !map.contains("thinker.lm_head.weight")) {
        return {indexFile};
    }
    std::set<std::string> shards;
    for (const auto& [tensor, shard] : map) {
        if (tensor.starts_with("thinker.")) {
            shards.insert(shard);
        }
    }
    return unloadable(indexFile, shards);
}

// Only the released shard naming is accepted: a name with a folder part could reach outside the
// checkpoint.
std::optional<std::set<std::string>> dezozidShards(const fs::path& indexFile) {
    const auto index = ModelFolderLayouts::readShardIndex(indexFile);
    if (!index || !index->weightMap.contains("lm_head.weight")) {
        return std::nullopt;
    }
    std::set<std::string> shards;
    for (const auto& [tensor, shard] : index->weightMap) {
        const bool named = (shard.starts_with("model.safetensors-") || shard.starts_with("model-")) &&
                           shard.ends_with(".safetensors") && shard.find_first_of("/\\") == std::string::npos;
        if (!named) {
            return std::nullopt;
        }
        shards.insert(shard);
    }
    return shards;
}

}  // namespace

PathList DecisionModelResources::missingRivoFiles(const fs::path& repository, std::string_view modelID) {
    fs::path checkpoint = repository;
    if (modelID == "text-decide-rivo-multilingual") {
        checkpoint /= "multilingual";
    } else if (modelID == "text-decide-rivo-typed-decisions") {
        checkpoint /= "typed-decisions";
    }
    PathList missing =
        ModelFolderLayouts::missingFiles({"encoder/config.json", "rl_agent_config.json", "model.safetensors",
                                          "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json"},
                                         checkpoint);
    if (missing.empty() && anyUnusableDocument(checkpoint, {"encoder/config.json", "rl_agent_config.json"})) {
        return paths(checkpoint, {"rl_agent_config.json", "encoder/config.json"});
    }
    return missing;
}

PathList DecisionModelResources::missingDizuFiles(const fs::path& root) {
    if (modelType(root / "config.json") == "qwen3_omni_moe") {
        return missingDizuOmniFiles(root);
    }
    const fs::path indexFile = root / "model.safetensors.index.json";
    PathList missing = ModelFolderLayouts::missingFiles({"config.json"}, root);
    if (!pathExists(indexFile) && !pathExists(root / "model.safetensors")) {
        missing.push_back(indexFile);
    }
    for (const fs::path& path : ModelFolderLayouts::missingFiles({"tokenizer.json"}, root)) {
        missing.push_back(path);
    }
    if (!pathExists(root / "chat_template.jinja") && !pathExists(root / "tokenizer_config.json")) {
        missing.push_back(root / "chat_template.jinja");
    }
    for (const fs::path& path :
         ModelFolderLayouts::missingFiles({"tokenizer_config.json", "processor_config.json",
                                           "joint_head_config.json", "joint_head.safetensors"},
                                          root)) {
        missing.push_back(path);
    }
    for (const fs::path& path : ModelFolderLayouts::missingIndexedShardPaths(indexFile)) {
        missing.push_back(path);
    }
    if (missing.empty() &&
        anyUnusableDocument(root, {"config.json", "joint_head_config.json", "processor_config.json"})) {
        return paths(root, {"config.json", "joint_head_config.json", "processor_config.json"});
    }
    return missing;
}

PathList DecisionModelResources::missingDezozidFiles(const fs::path& root) {
    const fs::path indexFile = root / "model.safetensors.index.json";
    PathList missing = ModelFolderLayouts::missingFiles(
        {"config.json", "diziv_head_config.json", "preprocessor_config.json", "tokenizer_config.json",
         "tokenizer.json", "model.safetensors.index.json"},
        root);
    if (!missing.empty()) {
        return missing;
    }
    const auto shards = dezozidShards(indexFile);
    if (!shards) {
        return {indexFile};
    }
    missing = unloadable(indexFile, *shards);
    if (missing.empty() &&
        anyUnusableDocument(root, {"config.json", "diziv_head_config.json", "preprocessor_config.json"})) {
        return paths(root, {"config.json", "diziv_head_config.json", "preprocessor_config.json"});
    }
    return missing;
}

PathList DecisionModelResources::missingD1Files(const fs::path& root, std::string_view modelID) {
    const fs::path indexFile = root / "model.safetensors.index.json";
    PathList missing =
        ModelFolderLayouts::missingFiles({"config.json", "tokenizer.json", "tokenizer_config.json"}, root);
    if (pathExists(indexFile)) {
        for (const fs::path& path : ModelFolderLayouts::missingShardPaths(indexFile)) {
            missing.push_back(path);
        }
    } else if (!pathExists(root / "model.safetensors")) {
        missing.push_back(root / "model.safetensors");
    }
    if (!missing.empty()) {
        return missing;
    }
    const auto type = modelType(root / "config.json");
    if (!type) {
        return {root / "config.json"};
    }
    constexpr std::string_view omniID = "text-decide-d1-omni-600m-fp32";
    if ((modelID == "text-decide-d1-3b-bf16" || modelID == omniID) &&
        (*type == "d1_omni") != (modelID == omniID)) {
        return {root / "config.json"};
    }
    return {};
}

PathList DecisionModelResources::missingGLiNERFiles(const fs::path& root) {
    PathList missing = ModelFolderLayouts::missingFiles(
        {"config.json", "encoder_config/config.json", "model.safetensors", "tokenizer.json",
         "tokenizer_config.json", "special_tokens_map.json"},
        root);
    if (missing.empty() && anyUnusableDocument(root, {"encoder_config/config.json"})) {
        return {root / "encoder_config/config.json"};
    }
    return missing;
}

}  // namespace zandrel
