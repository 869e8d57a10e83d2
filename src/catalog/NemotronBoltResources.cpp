#include "catalog/NemotronBoltResources.hpp"

#include <cstdint>
#include <cstdio>

#include "catalog/ModelFolderLayouts.hpp"
#include "weights/HFSafetensorsIndex.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t pinnedWeightBytes = 24079678824;
constexpr int pinnedShardCount = 90;

const std::vector<std::string>& requiredFiles() {
    static const std::vector<std::string> files = {
        "config.json",         "tokenizer.json",           "tokenizer_config.json",
        "chat_template.jinja", "preprocessor_config.json", "model.safetensors.index.json"};
    return files;
}

std::vector<std::string> pinnedShards() {
    std::vector<std::string> names;
    for (int shard = 1; shard <= pinnedShardCount; ++shard) {
        char name[48];
        std::snprintf(name, sizeof name, "model-%05d-of-00090.safetensors", shard);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::vector<fs::path> NemotronBoltResources::missingTargetFiles(const fs::path& rootURL) {
    return ModelFolderLayouts::missingFilesAndIndexedShards(requiredFiles(), rootURL);
}

std::vector<std::string> NemotronBoltResources::validationMessages(const fs::path& rootURL) {
    for (const char* name : {"config.json", "preprocessor_config.json"}) {
        if (auto problem = ModelFolderLayouts::jsonObjectProblem(rootURL / name)) {
            return {*problem};
        }
    }
    const fs::path indexFile = rootURL / "model.safetensors.index.json";
    const auto text = ModelFolderLayouts::readTextFile(indexFile);
    if (!text) {
        return {"The file " + indexFile.string() + " could not be read."};
    }
    HFSafetensorsIndex index;
    try {
        index = HFSafetensorsIndex::decode(*text);
    } catch (const std::exception& error) {
        return {error.what()};
    }
    const bool pinned = index.shardFilenames() == pinnedShards() && index.metadata &&
                        index.metadata->totalSize == pinnedWeightBytes;
    if (!pinned) {
        return {"Index differs from the pinned 90-shard Bolt checkpoint."};
    }
    std::vector<std::string> messages;
    for (const fs::path& missing : missingTargetFiles(rootURL)) {
        messages.push_back("Missing required file: " + missing.filename().string());
    }
    return messages;
}

}  // namespace zandrel
