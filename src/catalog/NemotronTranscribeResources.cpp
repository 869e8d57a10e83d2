#include "catalog/NemotronTranscribeResources.hpp"

#include <cstdio>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace {

constexpr const char* bf16ModelID = "speech-asr-nemotron-35-transcribe-bf16";
constexpr const char* quantizationMarker = "expert-quantization.json";

std::vector<std::string> quantizedFiles() {
    std::vector<std::string> names = {"config.json",
                                      "tokenizer.json",
                                      "tokenizer_config.json",
                                      quantizationMarker,
                                      "model.safetensors.index.json",
                                      "ZANDREL_CONVERSION.json"};
    for (int shard = 1; shard <= 29; ++shard) {
        char name[48];
        std::snprintf(name, sizeof name, "model-%05d-of-00029.safetensors", shard);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::vector<std::filesystem::path> NemotronTranscribeResources::missingFiles(
    const std::string& modelID, const std::filesystem::path& root) {
    if (modelID != bf16ModelID) {
        return ModelFolderLayouts::missingFilesAndIndexedShards(quantizedFiles(), root);
    }
    auto missing = ModelFolderLayouts::missingFiles(
        {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}, root);
    std::error_code error;
    if (std::filesystem::exists(root / quantizationMarker, error)) {
        missing.push_back(root / quantizationMarker);
    }
    return missing;
}

}  // namespace zandrel
