#include "catalog/TextChatFamilyIdentification.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::array<std::string_view, 23> familyIDs{
    "gemma4",
    "gemma4-unified",
    "diffusion-gemma",
    "vozed",
    "rereded2",
    "rereded2-mini",
    "rareziv",
    "laguna",
    "rereded",
    "muse-glimmer",
    "nemotron-bolt",
    "nemotron-h",
    "nemotron-omni",
    "lfm2",
    "lfm2-a2b-24b",
    "lfm2-a1b",
    "lfm2-vl",
    "q35",
    "q35-vl",
    "q38",
    "rerevu25",
    "gguf",
    "tavi",
};

constexpr std::array<std::string_view, 3> rarezivIDs{
    "text-chat-rareziv1-reference", "text-chat-rareziv1-mixed-2bit", "text-chat-rareziv1-8bit"};

std::shared_mutex recognizersMutex;

bool holds(const TextChatFamilyRecognizers::Test& test, std::string_view modelSpec) {
    return test && test(modelSpec);
}

// Until a family installs its own recogniser, its catalog entries (by id or repository) are
// recognised by their validation kind, so managed models route correctly from the start.
TextChatFamilyRecognizers::Test catalogKinds(std::initializer_list<ManagedModelValidationKind> kinds) {
    const std::vector<ManagedModelValidationKind> wanted(kinds);
    return [wanted](std::string_view modelSpec) {
        const auto spec = ManagedModelCatalog::spec(modelSpec);
        return spec && std::find(wanted.begin(), wanted.end(), spec->validationKind()) != wanted.end();
    };
}

TextChatFamilyRecognizers catalogRecognizers() {
    using Kind = ManagedModelValidationKind;
    TextChatFamilyRecognizers recognizers;
    recognizers.gemma4Handles = catalogKinds({Kind::gemma4, Kind::gemma4Unified});
    recognizers.rereded2Handles = catalogKinds({Kind::rereded2});
    recognizers.rereded2IsMini = [](std::string_view modelSpec) {
        const auto spec = ManagedModelCatalog::spec(modelSpec);
        return spec && spec->validationKind() == Kind::rereded2 &&
               spec->id().find("-mini") != std::string::npos;
    };
    recognizers.lagunaManagedModelID = [](std::string_view modelSpec) -> std::optional<std::string> {
        const auto spec = ManagedModelCatalog::spec(modelSpec);
        if (spec && (spec->validationKind() == ManagedModelValidationKind::laguna)) {
            return spec->id();
        }
        return std::nullopt;
    };
    recognizers.rerededHandles = catalogKinds({Kind::rereded});
    recognizers.museGlimmerHandles = catalogKinds({Kind::museGlimmer});
    recognizers.nemotronBoltHandles = catalogKinds({Kind::nemotronBolt});
    recognizers.nemotronOmniHandles = catalogKinds({Kind::nemotronOmni});
    recognizers.nemotronHHandles = catalogKinds({Kind::nemotronH});
    recognizers.gemma4SupportsVision = [](std::string_view modelSpec) {
        const auto spec = ManagedModelCatalog::spec(modelSpec);
        if (!spec || !spec->manifestTemplate() || !spec->manifestTemplate()->supports) {
            return false;
        }
        const auto& supports = *spec->manifestTemplate()->supports;
        return std::find(supports.begin(), supports.end(), ZandrelModelManifest::Capability::visionChat) !=
               supports.end();
    };
    return recognizers;
}

TextChatFamilyRecognizers& recognizersStorage() {
    static TextChatFamilyRecognizers recognizers = catalogRecognizers();
    return recognizers;
}

TextChatFamilyRecognizers recognizers() {
    std::shared_lock lock(recognizersMutex);
    return recognizersStorage();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

bool quantizedTo8Bits(const nlohmann::json& config) {
    for (const char* key : {"quantization", "quantization_config"}) {
        const auto found = config.find(key);
        if (found != config.end() && found->is_object() && integer(*found, "bits") == 8) {
            return true;
        }
    }
    return false;
}

bool isCompleteLFM2Config(const nlohmann::json& config) {
    return integer(config, "hidden_size") && integer(config, "num_hidden_layers");
}

bool isA2BShape(const nlohmann::json& config) {
    return integer(config, "hidden_size") == 2048 && integer(config, "num_hidden_layers") == 40 &&
           integer(config, "num_experts") == 64 && integer(config, "num_experts_per_tok") == 4 &&
           integer(config, "num_dense_layers") == 2;
}

constexpr std::array<std::string_view, 6> trainingFamilyIDs{
    "gemma4", "gemma4-vlm", "laguna-xs", "rereded", "rereded2-mini", "lfm2-a1b",
};

}  // namespace

std::string_view rawValue(TextLoRATrainingFamily family) {
    return trainingFamilyIDs[static_cast<std::size_t>(family)];
}

std::optional<TextLoRATrainingFamily> TextLoRATrainingOptions::resolvedTrainingFamily() const {
    const auto known = recognizers();
    if (holds(known.gemma4Handles, model)) {
        if (!holds(known.gemma4SupportsVision, model)) {
            return TextLoRATrainingFamily::gemma4;
        }
        return batchSize == 1 ? std::optional(TextLoRATrainingFamily::gemma4VLM) : std::nullopt;
    }
    if (known.lagunaManagedModelID && known.lagunaManagedModelID(model) == "text-chat-laguna-xs-2-1") {
        return TextLoRATrainingFamily::lagunaXS;
    }
    if (holds(known.rereded2Handles, model) && holds(known.rereded2IsMini, model)) {
        return TextLoRATrainingFamily::rereded2Mini;
    }
    if (holds(known.rerededHandles, model)) {
        return TextLoRATrainingFamily::rereded;
    }
    // Only the 8-bit A1B build has a trainer of its own.
    const auto spec = ManagedModelCatalog::spec(model);
    if (spec && spec->id() == "text-chat-lfm25-a1b-8bit") {
        return TextLoRATrainingFamily::lfm2A1B;
    }
    return std::nullopt;
}

std::string_view rawValue(TextChatFamily family) {
    return familyIDs[static_cast<std::size_t>(family)];
}

void installTextChatFamilyRecognizers(TextChatFamilyRecognizers installed) {
    std::unique_lock lock(recognizersMutex);
    recognizersStorage() = std::move(installed);
}

namespace ModelFamilyIdentifier {

std::optional<TextChatFamily> lfm2Family(const std::string& folder) {
    if (folder.empty() || (folder.front() != '/' && folder.front() != '.' && folder.front() != '~')) {
        return std::nullopt;
    }
    auto root = ModelFolderConfig::standardized(ModelFolderConfig::expandingTilde(folder));
    if (const auto normalize = recognizers().lfm2NormalizedRoot) {
        root = normalize(root.string());
    }
    const auto config = ModelFolderConfig::read(root);
    if (!config || !config->is_object()) {
        return std::nullopt;
    }
    const auto modelType = ModelFolderConfig::modelType(root);
    if (modelType == "lfm2_vl") {
        return TextChatFamily::lfm2VL;
    }
    if ((modelType != "lfm2" && modelType != "lfm2_moe") || !isCompleteLFM2Config(*config)) {
        return std::nullopt;
    }
    if (modelType == "lfm2") {
        return TextChatFamily::lfm2;
    }
    if (isA2BShape(*config)) {
        return TextChatFamily::lfm2A2B;
    }
    return quantizedTo8Bits(*config) ? TextChatFamily::lfm2A1B : TextChatFamily::lfm2;
}

TextChatFamily textChatFamily(const std::string& s) {
    const auto known = recognizers();
    if (const auto family = lfm2Family(s)) {
        return *family;
    }
    if (s == "text-chat-tavi-agent") {
        return TextChatFamily::tavi;
    }
    if (s == "text-chat-diffusiongemma-26b-optiq-4bit") {
        return TextChatFamily::vuvedodurUrezu;
    }
    if (holds(known.gemma4Handles, s)) {
        return TextChatFamily::gemma4Unified;
    }
    if (holds(known.rereded2Handles, s)) {
        return holds(known.rereded2IsMini, s) ? TextChatFamily::rereded2Mini : TextChatFamily::rereded2;
    }
    if (holds(known.vozedHandles, s)) {
        return TextChatFamily::vozed;
    }
    if (std::find(rarezivIDs.begin(), rarezivIDs.end(), s) != rarezivIDs.end() ||
        ModelFolderConfig::modelType(ModelFolderConfig::standardized(s)) == "rareziv1") {
        return TextChatFamily::rareziv;
    }
    if (known.lagunaManagedModelID && known.lagunaManagedModelID(s)) {
        return TextChatFamily::laguna;
    }
    const auto spec = ManagedModelCatalog::spec(s);
    if (spec && spec->validationKind() == ManagedModelValidationKind::codegenGGUF) {
        return TextChatFamily::gguf;
    }
    if (holds(known.rerededHandles, s)) {
        return TextChatFamily::rereded;
    }
    if (holds(known.museGlimmerHandles, s)) {
        return TextChatFamily::museGlimmer;
    }
    if (holds(known.nemotronBoltHandles, s)) {
        return TextChatFamily::nemotronBolt;
    }
    if (holds(known.nemotronOmniHandles, s)) {
        return TextChatFamily::nemotronOmni;
    }
    if (holds(known.nemotronHHandles, s)) {
        return TextChatFamily::nemotronH;
    }
    if (spec && spec->id() == "text-chat-lfm25-24b-a2b-bf16") {
        return TextChatFamily::lfm2A2B;
    }
    // The managed LFM2.5 models are the catalog's entries of the LFM2 validation kind.
    if (spec && spec->validationKind() == ManagedModelValidationKind::lfm2) {
        return lfm2Family(s).value_or(TextChatFamily::lfm2VL);
    }
    if (s == "text-chat-bonsai-2-5-27b-2bit") {
        return TextChatFamily::rerevu25;
    }
    return holds(known.q35IsQ38ModelID, s) ? TextChatFamily::q38 : TextChatFamily::q35VL;
}

std::optional<ZandrelModelIdentification> textChatProbe(const std::string& model,
                                                        const ZandrelCommandInvocation&) {
    const auto known = recognizers();
    const auto t = trimmed(model);
    const auto rereded2Type =
        ModelFolderConfig::modelType(ModelFolderConfig::standardized(ModelFolderConfig::expandingTilde(t)));
    if (rereded2Type == "rereded2" || rereded2Type == "rereded2_loop") {
        return ZandrelModelIdentification::family(holds(known.rereded2IsMini, t) ? "rereded2-mini"
                                                                                 : "rereded2");
    }
    const auto plainType = ModelFolderConfig::modelType(ModelFolderConfig::standardized(t));
    if (plainType == "vozed") {
        return ZandrelModelIdentification::family("vozed");
    }
    if (plainType == "rareziv1") {
        return ZandrelModelIdentification::family("rareziv");
    }
    if (const auto family = lfm2Family(t)) {
        return ZandrelModelIdentification::family(std::string(rawValue(*family)));
    }
    const auto lowered = lowercased(t);
    const auto family = textChatFamily(lowered);
    switch (family) {
        case TextChatFamily::q35:
        case TextChatFamily::q35VL:
        case TextChatFamily::q38:
        case TextChatFamily::rerevu25:
            if (!holds(known.q35HasProfile, lowered)) {
                return std::nullopt;
            }
            return ZandrelModelIdentification::family(std::string(rawValue(family)));
        case TextChatFamily::lfm2:
        case TextChatFamily::lfm2A1B:
        case TextChatFamily::lfm2VL:
            // These runtimes are chosen from a folder's configuration only, and step 5 found none.
            return std::nullopt;
        default:
            return ZandrelModelIdentification::family(std::string(rawValue(family)));
    }
}

std::optional<ZandrelModelIdentification> textTrainLoRAProbe(const std::string& model,
                                                             const ZandrelCommandInvocation&) {
    const auto family = TextLoRATrainingOptions{.model = model, .batchSize = 1}.resolvedTrainingFamily();
    if (!family) {
        return std::nullopt;
    }
    return ZandrelModelIdentification::family(std::string(rawValue(*family)));
}

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
