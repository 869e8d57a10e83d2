#include "catalog/ZEZTranscribeResources.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "catalog/ModelFolderLayouts.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

bool isDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The weights file names of an acceptable bundle manifest, the audio model first; none when the
// document does not decode or is not a manifest the recognizer accepts.
std::optional<std::vector<std::string>> bundleFileNames(const fs::path& manifestFile) {
    const auto text = ModelFolderLayouts::readTextFile(manifestFile);
    if (!text) {
        return std::nullopt;
    }
    try {
        const nlohmann::json manifest = json::asObject(json::parseJson(*text));
        const auto& layerBits = json::requireArray(manifest, "layerBits");
        const auto& shards = json::requireArray(manifest, "shards");
        const bool accepted =
            json::requireInt64(manifest, "formatVersion") == 1 &&
            json::requireString(manifest, "packerVersion") == "affine-fused-gate-up-v1" &&
            !json::requireString(manifest, "sourceRepository").empty() &&
            !json::requireString(manifest, "sourceRevision").empty() &&
            isDigest(json::requireString(manifest, "configSHA256")) &&
            json::requireInt64(manifest, "groupSize") == 64 && !layerBits.empty() &&
            std::all_of(layerBits.begin(), layerBits.end(),
                        [](const nlohmann::json& bits) { return json::asInt64(bits) == 8; }) &&
            !shards.empty();
        if (!accepted) {
            return std::nullopt;
        }
        std::vector<nlohmann::json> records = {json::requireObject(manifest, "audio")};
        records.insert(records.end(), shards.begin(), shards.end());
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (const nlohmann::json& record : records) {
            const std::string name = json::requireString(json::asObject(record), "name");
            const bool valid = !name.empty() && fs::path(name).filename().string() == name &&
                               name.ends_with(".safetensors") && json::requireInt64(record, "bytes") >= 1 &&
                               isDigest(json::requireString(record, "headerSHA256")) &&
                               isDigest(json::requireString(record, "sha256"));
            if (!valid || !seen.insert(name).second || (names.empty() && name != "model.safetensors")) {
                return std::nullopt;
            }
            names.push_back(name);
        }
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<fs::path> ZEZTranscribeResources::missingFiles(const fs::path& root, bool draft) {
    auto missing = ModelFolderLayouts::missingFiles(
        draft ? std::vector<std::string>{"config.json"}
              : std::vector<std::string>{"config.json", "tokenizer.json", "tokenizer_config.json",
                                         "preprocessor_config.json", "processor_config.json",
                                         "generation_config.json"},
        root);
    const fs::path bundle = root / "zez-bundle.json";
    std::error_code error;
    if (!draft && fs::exists(bundle, error)) {
        const auto names = bundleFileNames(bundle);
        const auto absent =
            names ? ModelFolderLayouts::missingFiles(*names, root) : std::vector<fs::path>{bundle};
        missing.insert(missing.end(), absent.begin(), absent.end());
        return missing;
    }
    const auto weights = ModelFolderLayouts::missingWeightPathsNamingSingleFile(root);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

}  // namespace zandrel
