#include "catalog/ModelFolderLayouts.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "store/DirectoryListing.hpp"
#include "weights/MappedSafetensorsFile.hpp"

namespace zandrel::ModelFolderLayouts {

namespace fs = std::filesystem;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isRegular(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Either of two files satisfies a step; the first is the one named when both are absent.
void requireEither(PathList& missing, const fs::path& reported, const fs::path& alternative) {
    if (!pathExists(reported) && !pathExists(alternative)) {
        missing.push_back(reported);
    }
}

void require(PathList& missing, const fs::path& path) {
    if (!pathExists(path)) {
        missing.push_back(path);
    }
}

// A listing error counts as an empty folder.
std::vector<fs::path> listing(const fs::path& folder, bool skipsHiddenFiles) {
    try {
        return contentsOfDirectoryResolvingSymlinks(folder, skipsHiddenFiles);
    } catch (const std::exception&) {
        return {};
    }
}

// Regular GGUF files below the folder, hidden entries and everything under hidden folders left
// out, in sorted order: the file system's own order differs between machines.
std::vector<fs::path> sortedGGUFFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    try {
        std::error_code error;
        auto it = enumeratorResolvingSymlinks(folder);
        for (const auto end = fs::recursive_directory_iterator(); it != end; it.increment(error)) {
            if (error) {
                break;
            }
            const fs::path& path = it->path();
            if (isHidden(path)) {
                if (it->is_directory(error)) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (lowercased(path.extension().string()) == ".gguf" && isRegular(path)) {
                files.push_back(path);
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Layouts that accept an index check more than its presence: a load opens every shard it names.
void requireIndexedShards(PathList& missing, const fs::path& indexFile) {
    if (!pathExists(indexFile)) {
        return;
    }
    for (const fs::path& shard : missingShardPaths(indexFile)) {
        if (std::find(missing.begin(), missing.end(), shard) == missing.end()) {
            missing.push_back(shard);
        }
    }
}

PathList diffusersLikeImage(const fs::path& folder, std::string_view marker, std::string_view textEncoder,
                            std::string_view transformer, bool quantizedTransformer,
                            bool transformerIndexAlternative) {
    PathList missing;
    require(missing, folder / marker);
    require(missing, folder / "tokenizer" / "tokenizer_config.json");
    require(missing, folder / textEncoder / "config.json");
    require(missing, folder / transformer / "config.json");
    if (quantizedTransformer) {
        require(missing, folder / transformer / "quantization_config.json");
    }
    require(missing, folder / "vae" / "config.json");
    require(missing, folder / "scheduler" / "scheduler_config.json");
    requireEither(missing, folder / textEncoder / "model.safetensors.index.json",
                  folder / textEncoder / "model.safetensors");
    requireIndexedShards(missing, folder / textEncoder / "model.safetensors.index.json");
    if (transformerIndexAlternative) {
        requireEither(missing, folder / transformer / "diffusion_pytorch_model.safetensors.index.json",
                      folder / transformer / "diffusion_pytorch_model.safetensors");
        requireIndexedShards(missing,
                             folder / transformer / "diffusion_pytorch_model.safetensors.index.json");
    } else {
        require(missing, folder / transformer / "diffusion_pytorch_model.safetensors");
    }
    require(missing, folder / "vae" / "diffusion_pytorch_model.safetensors");
    return missing;
}

// The safetensors weights of a speech folder: a sharded index is checked shard by shard.
// Whether the folder holds a visible weights file whose name begins with `prefix`.
bool hasSafetensors(const fs::path& folder, std::string_view prefix) {
    const auto entries = listing(folder, true);
    return std::any_of(entries.begin(), entries.end(), [&](const fs::path& entry) {
        return entry.filename().string().starts_with(prefix) && entry.extension() == ".safetensors";
    });
}

void requireWeights(PathList& missing, const fs::path& folder) {
    const fs::path index = folder / "model.safetensors.index.json";
    if (pathExists(index)) {
        const PathList shards = missingShardPaths(index);
        missing.insert(missing.end(), shards.begin(), shards.end());
    } else if (!pathExists(folder / "model.safetensors")) {
        missing.push_back(index);
    }
}

void requireTextTokenizer(PathList& missing, const fs::path& folder) {
    if (!pathExists(folder / "tokenizer.json") &&
        !(pathExists(folder / "vocab.json") && pathExists(folder / "merges.txt"))) {
        missing.push_back(folder / "tokenizer.json");
    }
}

}  // namespace

PathList missingFiles(const std::vector<std::string>& names, const fs::path& folder) {
    PathList missing;
    for (const std::string& name : names) {
        require(missing, folder / fs::path(name));
    }
    return missing;
}

PathList missingFilesAndIndexedShards(const std::vector<std::string>& names, const fs::path& folder,
                                      const std::string& index) {
    PathList missing = missingFiles(names, folder);
    requireIndexedShards(missing, folder / fs::path(index));
    return missing;
}

PathList missingDiffusersImagePaths(const fs::path& folder) {
    return diffusersLikeImage(folder, "model_index.json", "text_encoder", "transformer", false, true);
}

PathList missingRerevuImagePaths(const fs::path& folder) {
    return diffusersLikeImage(folder, "manifest.json", "text_encoder-mlx-4bit", "transformer-packed-mflux",
                              true, false);
}

PathList missingQwen3TTSPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    const fs::path speechTokenizer = folder / "speech_tokenizer";
    require(missing, speechTokenizer / "config.json");
    const auto entries = listing(speechTokenizer, false);
    // Case-sensitive on purpose: the speech tokenizer loader only opens ".safetensors".
    const bool hasWeights = std::any_of(entries.begin(), entries.end(), [](const fs::path& entry) {
        return entry.extension() == ".safetensors";
    });
    if (!hasWeights) {
        missing.push_back(speechTokenizer);
    }
    requireTextTokenizer(missing, folder);
    require(missing, folder / "tokenizer_config.json");
    return missing;
}

PathList missingQwen3ASRPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    requireTextTokenizer(missing, folder);
    require(missing, folder / "tokenizer_config.json");
    return missing;
}

PathList missingParakeetPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    if (!pathExists(folder / "tokenizer.model") && !pathExists(folder / "tokenizer.vocab") &&
        !pathExists(folder / "vocab.txt")) {
        missing.push_back(folder / "tokenizer.model");
    }
    return missing;
}

PathList missingLightOnOCRPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    require(missing, folder / "model.safetensors");
    requireEither(missing, folder / "tokenizer.json", folder / "tokenizer" / "tokenizer.json");
    requireEither(missing, folder / "tokenizer_config.json", folder / "tokenizer" / "tokenizer_config.json");
    return missing;
}

PathList missingDeepseekV4FlashIMatrixPaths(const fs::path& folder) {
    for (const fs::path& file : sortedGGUFFiles(folder)) {
        if (lowercased(file.filename().string()).find("imatrix") != std::string::npos) {
            return {};
        }
    }
    return {folder / "*imatrix*.gguf"};
}

PathList missingCodeGenPaths(const std::optional<std::string>& preferredRelativePath,
                             const fs::path& folder) {
    if (findFirstGGUFFile(folder, preferredRelativePath)) {
        return {};
    }
    return {folder / "*.gguf"};
}

PathList missingACEStepPaths(std::string_view modelID, const fs::path& folder) {
    std::vector<std::string> candidates;
    if (modelID == "music-acestep") {
        candidates = {"acestep-v15-turbo", "music-acestep-v15-turbo"};
    } else if (modelID == "music-acestep-xl-base") {
        candidates = {"acestep-v15-xl-base"};
    } else if (modelID == "music-acestep-xl-sft") {
        candidates = {"acestep-v15-xl-sft"};
    } else {
        candidates = {"acestep-v15-xl-turbo"};
    }
    PathList missing;
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const std::string& name) { return pathExists(folder / name); })) {
        missing.push_back(folder / candidates.front());
    }
    require(missing, folder / "vae");
    require(missing, folder / "Qwen3-Embedding-0.6B");
    if (modelID == "music-acestep-xl-turbo-lm4b") {
        // The 5 Hz language model is a plain sharded text folder as far as its files go.
        const fs::path languageModel = folder / "acestep-5Hz-lm-4B";
        if (!missingHFTextRootPaths(languageModel).empty()) {
            missing.push_back(languageModel);
        }
    }
    return missing;
}

std::vector<std::string> ondrava2Files(const std::string& variant) {
    const fs::path models = fs::path("models") / variant;
    return {
        (models / (variant + ".mlxfn")).string(),
        (models / (variant + "_state.safetensors")).string(),
        "resources/musiccoca/audio_preprocessor.tflite",
        "resources/musiccoca/mapper.tflite",
        "resources/musiccoca/music_encoder.tflite",
        "resources/musiccoca/pretrained_vector_quantizer.tflite",
        "resources/musiccoca/spm.model",
        "resources/musiccoca/text_encoder.tflite",
        "resources/spectrostream/decoder.safetensors",
        "resources/spectrostream/encoder.safetensors",
        "resources/spectrostream/quantizer.safetensors",
        "resources/spectrostream/spectrostream_encoder.mlxfn",
    };
}

PathList missingOndrava2Paths(std::string_view modelID, const fs::path& folder) {
    return missingFiles(ondrava2Files(modelID == "music-magenta-rt2-base" ? "mrt2_base" : "mrt2_small"),
                        folder);
}

PathList missingLTXVideoPaths(const fs::path& folder) {
    PathList missing =
        missingFiles({"text_encoder/config.json", "text_encoder/model.safetensors.index.json"}, folder);
    requireIndexedShards(missing, folder / "text_encoder" / "model.safetensors.index.json");
    require(missing, folder / "tokenizer");
    // Any checkpoint of the family is accepted; the reported names are only the defaults.
    if (!hasSafetensors(folder, "ltx-2-19")) {
        missing.push_back(folder / "ltx-2-19b-distilled.safetensors");
    }
    if (!hasSafetensors(folder, "ltx-2-spatial-upscaler")) {
        missing.push_back(folder / "ltx-2-spatial-upscaler-x2-1.0.safetensors");
    }
    return missing;
}

PathList missingLTXVideo23MLXPaths(const fs::path& folder) {
    return missingFiles({"config.json", "embedded_config.json", "split_model.json", "connector.safetensors",
                         "transformer-distilled.safetensors", "vae_decoder.safetensors",
                         "vae_encoder.safetensors", "audio_vae.safetensors", "vocoder.safetensors",
                         "spatial_upscaler_x2_v1_1.safetensors", "spatial_upscaler_x2_v1_1_config.json",
                         "spatial_upscaler_x1_5_v1_0.safetensors", "spatial_upscaler_x1_5_v1_0_config.json",
                         "temporal_upscaler_x2_v1_0.safetensors", "temporal_upscaler_x2_v1_0_config.json"},
                        folder);
}

const std::vector<std::string>& ltx23AudioToVideoFiles() {
    static const std::vector<std::string> files = {
        "config.json",
        "embedded_config.json",
        "split_model.json",
        "connector.safetensors",
        "transformer-dev.safetensors",
        "ltx-2.3-22b-distilled-lora-384-1.1.safetensors",
        "vae_decoder.safetensors",
        "vae_encoder.safetensors",
        "audio_vae.safetensors",
        "spatial_upscaler_x2_v1_1.safetensors",
        "spatial_upscaler_x2_v1_1_config.json",
    };
    return files;
}

PathList missingLTXVideo23A2VMLXPaths(const fs::path& folder) {
    return missingFiles(ltx23AudioToVideoFiles(), folder);
}

PathList missingLTXVideo23FullMLXPaths(const fs::path& folder) {
    std::vector<std::string> files = ltx23AudioToVideoFiles();
    files.emplace_back("vocoder.safetensors");
    return missingFiles(files, folder);
}

PathList missingHFTextRootPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    require(missing, folder / "tokenizer.json");
    require(missing, folder / "tokenizer_config.json");
    return missing;
}

PathList missingGemma4Paths(const fs::path& folder, bool requireUnifiedProcessor) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    require(missing, folder / "tokenizer.json");
    require(missing, folder / "tokenizer_config.json");
    if (requireUnifiedProcessor) {
        requireEither(missing, folder / "processor_config.json", folder / "preprocessor_config.json");
    }
    return missing;
}

PathList missingGemma4MTPAssistantPaths(const fs::path& folder) {
    PathList missing;
    require(missing, folder / "config.json");
    requireWeights(missing, folder);
    return missing;
}

PathList missingFlux1Paths(const fs::path& folder) {
    PathList missing = missingFiles(
        {"transformer/config.json", "transformer/diffusion_pytorch_model.safetensors.index.json",
         "text_encoder/config.json", "text_encoder/model.safetensors", "tokenizer/tokenizer_config.json",
         "tokenizer/vocab.json", "tokenizer/merges.txt", "text_encoder_2/config.json",
         "text_encoder_2/model.safetensors.index.json", "tokenizer_2/tokenizer.json", "vae/config.json",
         "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"},
        folder);
    requireIndexedShards(missing, folder / "transformer" / "diffusion_pytorch_model.safetensors.index.json");
    requireIndexedShards(missing, folder / "text_encoder_2" / "model.safetensors.index.json");
    return missing;
}

PathList missingQwenImageEditPaths(const fs::path& folder) {
    PathList missing =
        missingFiles({"model_index.json", "scheduler/scheduler_config.json", "transformer/config.json",
                      "text_encoder/config.json", "vae/config.json", "tokenizer/tokenizer_config.json"},
                     folder);
    requireTextTokenizer(missing, folder / "tokenizer");
    const fs::path transformer = folder / "transformer";
    const fs::path transformerIndex = transformer / "diffusion_pytorch_model.safetensors.index.json";
    if (!pathExists(transformerIndex) && !pathExists(transformer / "diffusion_pytorch_model.safetensors") &&
        !pathExists(transformer / "model.safetensors")) {
        missing.push_back(transformerIndex);
    }
    requireIndexedShards(missing, transformerIndex);
    requireWeights(missing, folder / "text_encoder");
    require(missing, folder / "vae" / "diffusion_pytorch_model.safetensors");
    return missing;
}

PathList missingSenseNovaU15Paths(const fs::path& folder) {
    PathList missing = missingFiles({"config.json", "tokenizer_config.json"}, folder);
    requireTextTokenizer(missing, folder);
    requireWeights(missing, folder);
    return missing;
}

PathList missingIdeogram4Paths(const fs::path& folder) {
    PathList missing =
        missingFiles({"model_index.json", "quantization_manifest.json", "text_encoder/config.json",
                      "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors",
                      "unconditional_transformer/config.json",
                      "unconditional_transformer/diffusion_pytorch_model.safetensors", "vae/config.json",
                      "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"},
                     folder);
    requireEither(missing, folder / "tokenizer" / "tokenizer_config.json",
                  folder / "tokenizer" / "tokenizer.json");
    requireWeights(missing, folder / "text_encoder");
    return missing;
}

PathList missingHiDreamO1Paths(const fs::path& folder) {
    PathList missing =
        missingFiles({"config.json", "tokenizer_config.json", "preprocessor_config.json"}, folder);
    requireTextTokenizer(missing, folder);
    const fs::path index = folder / "model.safetensors.index.json";
    require(missing, index);
    requireIndexedShards(missing, index);
    return missing;
}

std::optional<std::string> readTextFile(const fs::path& file) {
    try {
        return readOutsideFile(file, {.maximumBytes = documentByteLimit});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> jsonObjectProblem(const fs::path& file) {
    const auto text = readTextFile(file);
    if (!text) {
        return "The file " + file.string() + " could not be read.";
    }
    try {
        json::asObject(json::parseJson(*text));
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::optional<HFSafetensorsIndexFile> openShardIndex(const fs::path& indexFile) {
    try {
        return HFSafetensorsIndexFile(indexFile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<HFSafetensorsIndex> readShardIndex(const fs::path& indexFile) {
    auto index = openShardIndex(indexFile);
    return index ? std::optional<HFSafetensorsIndex>(index->index()) : std::nullopt;
}

bool isLoadableShard(const HFSafetensorsIndexFile& index, std::string_view shard) {
    try {
        // Mapping reserves address space only; the header check reads the header's own pages and
        // compares each tensor's end with the file's size, so no data is read.
        const MappedSafetensorsFile file(index.shardPath(shard), index.folder());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

PathList missingShardPaths(const HFSafetensorsIndexFile& index, const std::vector<std::string>& shards) {
    const fs::path folder = index.folder().lexically_normal();
    for (const std::string& shard : shards) {
        const fs::path joined = (index.folder() / shard).lexically_normal();
        const auto outside = std::mismatch(folder.begin(), folder.end(), joined.begin(), joined.end()).first;
        if (fs::path(shard).is_absolute() || outside != folder.end()) {
            // The index is what is wrong: no file of that name belongs to the folder.
            return {index.indexPath()};
        }
    }
    PathList missing;
    for (const std::string& shard : shards) {
        if (!isLoadableShard(index, shard)) {
            missing.push_back(index.folder() / shard);
        }
    }
    return missing;
}

PathList missingShardPaths(const fs::path& indexFile) {
    const auto index = openShardIndex(indexFile);
    if (!index || index->shardFilenames().empty()) {
        // An index that names no shard loads no weights.
        return {indexFile};
    }
    return missingShardPaths(*index, index->shardFilenames());
}

PathList missingWeightPaths(const fs::path& folder) {
    PathList missing;
    requireWeights(missing, folder);
    return missing;
}

fs::path checkpointFolder(const fs::path& folder) {
    if (pathExists(folder / "config.json")) {
        return folder;
    }
    std::vector<fs::path> entries = listing(folder, true);
    // Listing order differs between file systems; name order makes every machine pick the same one.
    std::sort(entries.begin(), entries.end());
    const auto holder = std::find_if(entries.begin(), entries.end(),
                                     [](const fs::path& entry) { return pathExists(entry / "config.json"); });
    return holder != entries.end() ? *holder : folder;
}

PathList missingWeightPathsNamingSingleFile(const fs::path& folder) {
    PathList missing;
    requireEither(missing, folder / "model.safetensors", folder / "model.safetensors.index.json");
    requireIndexedShards(missing, folder / "model.safetensors.index.json");
    return missing;
}

PathList missingSingleFileOrShardedWeights(const fs::path& folder, const std::string& singleFile,
                                           const std::string& indexFile) {
    if (pathExists(folder / fs::path(singleFile))) {
        return {};
    }
    return missingFilesAndIndexedShards({indexFile}, folder, indexFile);
}

PathList missingIndexedShardPaths(const fs::path& indexFile) {
    PathList missing;
    requireIndexedShards(missing, indexFile);
    return missing;
}

PathList missingTextTokenizerPaths(const fs::path& folder) {
    PathList missing;
    requireTextTokenizer(missing, folder);
    return missing;
}

PathList missingShardedChatCheckpointPaths(const fs::path& folder) {
    PathList missing = missingFiles(
        {"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja"}, folder);
    const fs::path index = folder / "model.safetensors.index.json";
    require(missing, index);
    requireIndexedShards(missing, index);
    return missing;
}

std::optional<fs::path> findFirstGGUFFile(const fs::path& folder,
                                          const std::optional<std::string>& preferredRelativePath) {
    if (preferredRelativePath && !preferredRelativePath->empty()) {
        const fs::path preferred = folder / fs::path(*preferredRelativePath);
        if (isRegular(preferred)) {
            return preferred;
        }
    }
    const auto files = sortedGGUFFiles(folder);
    if (files.empty()) {
        return std::nullopt;
    }
    const auto firstShard = std::find_if(files.begin(), files.end(), [](const fs::path& file) {
        return file.filename().string().find("-00001-of-") != std::string::npos;
    });
    return firstShard != files.end() ? *firstShard : files.front();
}

}  // namespace zandrel::ModelFolderLayouts
