#include "catalog/NemotronOmniResources.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "platform/JsonRead.hpp"
#include "weights/HFSafetensorsIndex.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t checkpointWeightBytes = 66031270520;
constexpr std::int64_t expertWeightBytes = 58749616128;
constexpr std::int64_t nonExpertWeightBytes = 7281654392;
constexpr std::int64_t shardCount = 17;
constexpr const char* nativeFormat = "zandrel-nemotron-omni-native-v1";
constexpr const char* manifestName = "zandrel-native-checkpoint.json";
constexpr const char* sourceRepository = "nvidia/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16";
// The export records the source commit; until the catalog fixes it no manifest can match.
constexpr catalogsource::PinnedCommit sourceRevision = std::nullopt;

const std::vector<std::string> requiredFiles = {"README.md",
                                                "chat_template.jinja",
                                                "config.json",
                                                "generation_config.json",
                                                "preprocessor_config.json",
                                                "tokenizer.json",
                                                "tokenizer_config.json",
                                                "model.safetensors.index.json"};

const std::vector<std::string> nativeSupportFiles = {"README.md",
                                                     "bias.md",
                                                     "chat_template.jinja",
                                                     "config.json",
                                                     "explainability.md",
                                                     "generation_config.json",
                                                     "preprocessor_config.json",
                                                     "privacy.md",
                                                     "safety.md",
                                                     "special_tokens_map.json",
                                                     "tokenizer.json",
                                                     "tokenizer_config.json"};

std::vector<std::string> pinnedShards() {
    std::vector<std::string> names;
    for (std::int64_t shard = 1; shard <= shardCount; ++shard) {
        char name[48];
        std::snprintf(name, sizeof name, "model-%05lld-of-%05lld.safetensors", static_cast<long long>(shard),
                      static_cast<long long>(shardCount));
        names.emplace_back(name);
    }
    return names;
}

std::string fileText(const fs::path& file) {
    auto text = ModelFolderLayouts::readTextFile(file);
    if (!text) {
        throw std::runtime_error("The file " + file.string() + " could not be read.");
    }
    return std::move(*text);
}

bool isRoutedExpertKey(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream stream(key);
    for (std::string part; std::getline(stream, part, '.');) {
        parts.push_back(part);
    }
    const auto isNumber = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return parts.size() == 9 && parts[0] == "language_model" && parts[1] == "backbone" &&
           parts[2] == "layers" && isNumber(parts[3]) && parts[4] == "mixer" && parts[5] == "experts" &&
           isNumber(parts[6]) && !parts[7].empty() && parts[8] == "weight";
}

bool manifestMatches(const nlohmann::json& manifest) {
    return json::requireInt64(manifest, "schemaVersion") == 1 &&
           json::requireString(manifest, "format") == nativeFormat &&
           json::requireString(manifest, "sourceRepository") == sourceRepository && sourceRevision &&
           json::requireString(manifest, "sourceRevision") == *sourceRevision &&
           json::requireInt64(manifest, "totalWeightBytes") == checkpointWeightBytes &&
           json::requireInt64(manifest, "expertWeightBytes") == expertWeightBytes &&
           json::requireInt64(manifest, "nonExpertWeightBytes") == nonExpertWeightBytes &&
           json::requireInt64(manifest, "nonExpertShardCount") == shardCount;
}

void addMissingFileMessages(std::vector<std::string>& messages, const std::vector<fs::path>& missing) {
    for (const fs::path& path : missing) {
        messages.push_back("Missing required file: " + path.string());
    }
}

std::vector<std::string> nativeValidationMessages(const fs::path& root) {
    std::vector<std::string> messages;
    addMissingFileMessages(messages, ModelFolderLayouts::missingFiles(nativeSupportFiles, root));
    try {
        const nlohmann::json manifest = json::asObject(json::parseJson(fileText(root / manifestName)));
        if (!manifestMatches(manifest)) {
            messages.emplace_back("Native checkpoint manifest does not match the pinned format.");
        }
    } catch (const std::exception& error) {
        messages.push_back(std::string("Invalid zandrel-native-checkpoint.json: ") + error.what());
    }
    std::error_code error;
    if (!fs::is_regular_file(root / "experts-bf16.safetensors", error)) {
        messages.emplace_back("Published native expert shard is missing or invalid.");
    }
    HFSafetensorsIndex index;
    try {
        index = HFSafetensorsIndex::decode(fileText(root / "model.safetensors.index.json"));
    } catch (const std::exception& decodeError) {
        messages.push_back(std::string("Invalid native safetensors index: ") + decodeError.what());
        return messages;
    }
    if (!index.metadata || index.metadata->totalSize != nonExpertWeightBytes) {
        messages.emplace_back("Native non-expert index reports the wrong payload size.");
    }
    if (index.shardFilenames() != pinnedShards()) {
        messages.emplace_back("Native non-expert index reports the wrong shard inventory.");
    }
    for (const auto& entry : index.weightMap) {
        if (isRoutedExpertKey(entry.first)) {
            messages.emplace_back("Native non-expert index still contains routed expert tensors.");
            break;
        }
    }
    addMissingFileMessages(messages, ModelFolderLayouts::missingFiles(pinnedShards(), root));
    return messages;
}

}  // namespace

std::vector<fs::path> NemotronOmniResources::missingTargetFiles(const fs::path& rootURL) {
    auto missing = ModelFolderLayouts::missingFilesAndIndexedShards(requiredFiles, rootURL);
    std::error_code error;
    if (fs::exists(rootURL / manifestName, error)) {
        for (const fs::path& path : ModelFolderLayouts::missingFiles(nativeSupportFiles, rootURL)) {
            if (std::find(missing.begin(), missing.end(), path) == missing.end()) {
                missing.push_back(path);
            }
        }
        const auto experts = ModelFolderLayouts::missingFiles({"experts-bf16.safetensors"}, rootURL);
        missing.insert(missing.end(), experts.begin(), experts.end());
    }
    return missing;
}

std::vector<std::string> NemotronOmniResources::validationMessages(const fs::path& rootURL) {
    std::error_code error;
    if (fs::exists(rootURL / manifestName, error)) {
        return nativeValidationMessages(rootURL);
    }
    std::vector<std::string> messages;
    addMissingFileMessages(messages, missingTargetFiles(rootURL));
    if (!messages.empty()) {
        return messages;
    }
    if (auto problem = ModelFolderLayouts::jsonObjectProblem(rootURL / "config.json")) {
        messages.push_back("Invalid pinned Nemotron Omni config.json: " + *problem);
    }
    if (auto problem = ModelFolderLayouts::jsonObjectProblem(rootURL / "preprocessor_config.json")) {
        messages.push_back("Invalid pinned Nemotron Omni preprocessor_config.json: " + *problem);
    }
    try {
        const auto index = HFSafetensorsIndex::decode(fileText(rootURL / "model.safetensors.index.json"));
        if (!index.metadata || index.metadata->totalSize != checkpointWeightBytes ||
            index.shardFilenames() != pinnedShards()) {
            messages.emplace_back(
                "Safetensors index does not match the pinned 17-shard, 66031270520-byte checkpoint "
                "contract.");
        }
    } catch (const std::exception& decodeError) {
        messages.push_back(std::string("Invalid pinned Nemotron Omni safetensors index: ") +
                           decodeError.what());
    }
    return messages;
}

}  // namespace zandrel
