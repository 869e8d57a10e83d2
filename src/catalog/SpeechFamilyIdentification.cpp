#include "catalog/SpeechFamilyIdentification.hpp"

#include <algorithm>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ModelFolderConfig.hpp"

namespace zandrel {

namespace {

constexpr std::string_view nemotron3DiarizationID = "speech-diarization-nemotron3";

// A "model_type" that is present but neither a string nor null makes the document undecodable.
std::optional<std::optional<std::string>> decodeModelType(const nlohmann::json& config) {
    if (!config.is_object()) {
        return std::nullopt;
    }
    const auto found = config.find("model_type");
    if (found == config.end() || found->is_null()) {
        return std::optional<std::string>{};
    }
    if (!found->is_string()) {
        return std::nullopt;
    }
    return std::optional<std::string>{found->get<std::string>()};
}

bool isNemotron3Diarization(const std::string& model, const std::filesystem::path& root) {
    if (model == nemotron3DiarizationID) {
        return true;
    }
    const auto spec = ManagedModelCatalog::specForExactID(nemotron3DiarizationID);
    if (!spec) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(root, ManagedModelFolderRules::managedInstallRootURL(*spec), error);
}

}  // namespace

std::optional<Qwen3TTSSpeakerTable> Qwen3TTSSpeakerTable::decode(const nlohmann::json& config) {
    if (!config.is_object()) {
        return std::nullopt;
    }
    Qwen3TTSSpeakerTable table;
    const auto talker = config.find("talker_config");
    if (talker == config.end()) {
        return table;
    }
    if (!talker->is_object()) {
        return std::nullopt;
    }
    const auto speakers = talker->find("spk_id");
    if (speakers == talker->end()) {
        return table;
    }
    if (!speakers->is_object()) {
        return std::nullopt;
    }
    for (const auto& [name, identifier] : speakers->items()) {
        table.names.push_back(name);
    }
    std::sort(table.names.begin(), table.names.end());
    return table;
}

namespace ModelFamilyIdentifier {

std::optional<ZandrelModelIdentification> speechConverseProbe(const std::string& model,
                                                              const ZandrelCommandInvocation&) {
    if (ModelFolderConfig::modelType(ModelFolderConfig::expandingTilde(model)) == "zavi") {
        return ZandrelModelIdentification::family("zavi");
    }
    return std::nullopt;
}

std::optional<ZandrelModelIdentification> speechDiarizeProbe(const std::string& model,
                                                             const ZandrelCommandInvocation&) {
    const auto root = ModelFolderConfig::standardized(model);
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        return std::nullopt;
    }
    return ZandrelModelIdentification::family(isNemotron3Diarization(model, root) ? "nemotron3"
                                                                                  : "sortformer");
}

std::optional<ZandrelModelIdentification> speechSynthesizeProbe(const std::string& model,
                                                                const ZandrelCommandInvocation& invocation) {
    const auto config = ModelFolderConfig::read(ModelFolderConfig::standardized(model));
    if (!config) {
        return std::nullopt;
    }
    const auto modelType = decodeModelType(*config);
    const auto speakers = Qwen3TTSSpeakerTable::decode(*config);
    if (!modelType || !speakers) {
        return std::nullopt;
    }
    const auto& type = *modelType;
    const bool clone = invocation.value("--mode") == "clone";
    if (type == "fish_omni") {
        return ZandrelModelIdentification::family(clone ? "drama3-clone" : "drama3");
    }
    if (type == "gradium_varidi_tts") {
        return ZandrelModelIdentification::family("varidi");
    }
    if (clone) {
        return ZandrelModelIdentification::family(type == "breeze" ? "breeze-clone" : "clone");
    }
    if (type == "breeze") {
        return ZandrelModelIdentification::family("breeze");
    }
    return ZandrelModelIdentification::family(speakers->names.empty() ? "style" : "custom-voice");
}

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
