#include "catalog/NemotronImageResources.hpp"

#include <algorithm>
#include <cstdio>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> supportFiles = {"config.json",
                                               "tokenizer.json",
                                               "tokenizer_config.json",
                                               "chat_template.jinja",
                                               "unitron_extension_manifest.json",
                                               "Nemotron-Labs-Image-Tokenizer/config.json",
                                               "Nemotron-Labs-Image-Tokenizer/model.safetensors"};

std::string formatted(const char* format, int number) {
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

std::vector<std::string> releasedFiles() {
    std::vector<std::string> names = supportFiles;
    names.emplace_back("model.safetensors.index.json");
    for (int shard = 1; shard <= 32; ++shard) {
        names.push_back(formatted("model-%05d-of-00032.safetensors", shard));
    }
    return names;
}

std::vector<std::string> quantizedExportFiles() {
    std::vector<std::string> names = supportFiles;
    for (int layer = 0; layer <= 51; ++layer) {
        names.push_back(formatted("backbone.layers.%d.safetensors", layer));
    }
    names.insert(names.end(),
                 {"backbone.embeddings.safetensors", "backbone.norm_f.safetensors", "lm_head.safetensors"});
    return names;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

std::vector<fs::path> missingRegularFiles(const std::vector<std::string>& names, const fs::path& root) {
    std::vector<fs::path> missing;
    for (const std::string& name : names) {
        if (!isRegularFile(root / name)) {
            missing.push_back(root / name);
        }
    }
    return missing;
}

}  // namespace

std::vector<fs::path> NemotronImageResources::missingFiles(const std::string& modelID, const fs::path& root) {
    if (modelID == "image-nemotron-labs-30b-a3b-q6" || modelID == "image-nemotron-labs-30b-a3b-q8") {
        return missingQuantizedFiles(root);
    }
    auto missing = missingRegularFiles(releasedFiles(), root);
    for (const fs::path& shard :
         ModelFolderLayouts::missingIndexedShardPaths(root / "model.safetensors.index.json")) {
        if (std::find(missing.begin(), missing.end(), shard) == missing.end()) {
            missing.push_back(shard);
        }
    }
    return missing;
}

std::vector<fs::path> NemotronImageResources::missingQuantizedFiles(const fs::path& root) {
    return missingRegularFiles(isRegularFile(root / "backbone.embeddings.safetensors")
                                   ? quantizedExportFiles()
                                   : NemotronImageResources::communityPackFiles(),
                               root);
}

std::optional<int> NemotronImageResources::expertBits(const std::optional<ZandrelModelManifest>& manifest) {
    using Precision = ZandrelModelManifest::Precision;
    if (!manifest || (manifest->precision == Precision::bf16 && !manifest->quantization)) {
        return std::nullopt;
    }
    std::optional<int> bits;
    if (manifest->precision == Precision::int4) {
        bits = 4;
    } else if (manifest->precision == Precision::int6) {
        bits = 6;
    } else if (manifest->precision == Precision::int8) {
        bits = 8;
    }
    const auto& quantization = manifest->quantization;
    if (bits && quantization && quantization->bits == *bits && quantization->groupSize == 64 &&
        quantization->scheme) {
        const std::string& scheme = *quantization->scheme;
        if (scheme == "nemotron-image-experts-affine-v1" ||
            (scheme == "nemotron-image-e6d8-affine-v1" && bits == 6)) {
            return bits;
        }
    }
    throw CheckpointError(CheckpointErrorCase::unsupportedExpertRecipe,
                          "Expected a BF16 or group-64 affine expert checkpoint.");
}

std::vector<std::string> NemotronImageResources::communityPackFiles() {
    std::vector<std::string> names = {"config.json",
                                      "tokenizer.json",
                                      "tokenizer_config.json",
                                      "chat_template.jinja",
                                      "unitron_extension_manifest.json",
                                      "embed.npy",
                                      "head.safetensors",
                                      "vq/config.json",
                                      "vq/model.safetensors"};
    for (int layer = 0; layer <= 51; ++layer) {
        names.push_back(formatted("layers-%02d.safetensors", layer));
    }
    return names;
}

}  // namespace zandrel
