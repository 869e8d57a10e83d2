#include "catalog/PPLXEmbedV2Resources.hpp"

#include <optional>
#include <string>

#include "catalog/ModelFolderLayouts.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

std::optional<std::string> modelType(const std::filesystem::path& config) {
    const auto text = ModelFolderLayouts::readTextFile(config);
    try {
        return text ? std::optional<std::string>(
                          json::requireString(json::asObject(json::parseJson(*text)), "model_type"))
                    : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::filesystem::path> PPLXEmbedV2Resources::validate() const {
    auto missing =
        ModelFolderLayouts::missingFiles({"config.json", "tokenizer.json", "tokenizer_config.json"}, rootURL);
    const auto weights = ModelFolderLayouts::missingWeightPathsNamingSingleFile(rootURL);
    missing.insert(missing.end(), weights.begin(), weights.end());
    const auto type = modelType(rootURL / "config.json");
    if (type && *type != "pplx_contextual_qwen3_5") {
        const auto dense = ModelFolderLayouts::missingFiles(
            {"1_Dense/config.json", "1_Dense/model.safetensors", "2_MultiVectorMask/config.json"}, rootURL);
        missing.insert(missing.end(), dense.begin(), dense.end());
    }
    return missing;
}

}  // namespace zandrel
