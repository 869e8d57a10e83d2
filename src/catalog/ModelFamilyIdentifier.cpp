#include "catalog/ModelFamilyIdentifier.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "catalog/ImageFamilyIdentification.hpp"
#include "catalog/MachineProfile.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "catalog/MusicModelRuntime.hpp"
#include "catalog/SoundEffectFamilyIdentification.hpp"
#include "catalog/SpeechFamilyIdentification.hpp"
#include "catalog/TextChatDefaultModel.hpp"
#include "catalog/TextChatFamilyIdentification.hpp"
#include "catalog/VideoFamilyIdentification.hpp"

namespace zandrel::ModelFamilyIdentifier {

namespace {

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

// From the smallest variant to the teacher.
constexpr std::array<std::string_view, 5> tesseraModelIDs{
    "vision-embed-tessera-v2-nano", "vision-embed-tessera-v2-small", "vision-embed-tessera-v2-medium",
    "vision-embed-tessera-v2-large", "vision-embed-tessera-v2-teacher"};

std::size_t recommendedTESSERAVariant(std::uint64_t physicalMemoryBytes) {
    constexpr std::array<std::uint64_t, 4> limits{6 * gibibyte, 8 * gibibyte, 12 * gibibyte, 32 * gibibyte};
    for (std::size_t index = 0; index < limits.size(); ++index) {
        if (physicalMemoryBytes < limits[index]) {
            return index;
        }
    }
    return limits.size();
}

bool isInstalled(std::string_view modelID) {
    const auto spec = ManagedModelCatalog::specForExactID(modelID);
    return spec && ManagedModelFolderRules::isManagedRuntimeReady(
                       *spec, ManagedModelFolderRules::managedInstallRootURL(*spec));
}

// The variant this machine's memory suits when it is installed, else the largest smaller one
// that is, else the suited one for the installer to fetch.
std::string tesseraDefaultModelID(const ZandrelMachineProfile& machine) {
    const auto recommended = recommendedTESSERAVariant(machine.physicalMemoryBytes);
    for (auto index = recommended + 1; index-- > 0;) {
        if (isInstalled(tesseraModelIDs[index])) {
            return std::string(tesseraModelIDs[index]);
        }
    }
    return std::string(tesseraModelIDs[recommended]);
}

// The variant is the row the converted configuration's "model_id" names, not its own "variant"
// field: a renamed folder keeps the identity it was converted with.
std::optional<std::size_t> declaredTESSERAVariant(const std::string& model) {
    namespace fs = std::filesystem;
    const fs::path given = ModelFolderConfig::standardized(model);
    std::error_code error;
    if (model.empty() || !fs::exists(given, error)) {
        return std::nullopt;
    }
    const bool isFolder = fs::is_directory(given, error);
    const fs::path root = isFolder ? given : given.parent_path();
    const fs::path weights = isFolder ? root / "model.safetensors" : given;
    if (!fs::exists(weights, error) || !fs::exists(root / "config.json", error)) {
        return std::nullopt;
    }
    const auto config = ModelFolderConfig::read(root);
    if (!config || !config->is_object()) {
        return std::nullopt;
    }
    const auto modelID = config->find("model_id");
    if (modelID == config->end() || !modelID->is_string()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < tesseraModelIDs.size(); ++index) {
        if (tesseraModelIDs[index] == modelID->get<std::string>()) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<ZandrelModelIdentification> geoTesseraProbe(const std::string& model,
                                                          const ZandrelCommandInvocation&) {
    const auto variant = declaredTESSERAVariant(model);
    if (!variant) {
        return std::nullopt;
    }
    return ZandrelModelIdentification::family(*variant + 1 == tesseraModelIDs.size() ? "tessera-teacher"
                                                                                     : "tessera-student");
}

ProbeTable merged(const std::vector<const ProbeTable*>& tables) {
    ProbeTable all;
    for (const auto* table : tables) {
        for (const auto& [capability, probe] : *table) {
            if (!all.emplace(capability, probe).second) {
                // One capability in two areas would make its family depend on table order.
                std::fprintf(stderr, "Capability %s has probes in two areas\n", capability.c_str());
                std::abort();
            }
        }
    }
    return all;
}

}  // namespace

const ProbeTable& geoProbes() {
    static const ProbeTable table{{"geo.tessera", geoTesseraProbe}};
    return table;
}

const ProbeTable& imageProbes() {
    static const ProbeTable table{
        {"image.generate", imageGenerateProbe},
        {"image.train-lora", imageTrainLoRAProbe},
    };
    return table;
}

const ProbeTable& musicProbes() {
    static const ProbeTable table{
        {"music.generate", musicGenerateProbe},
        {"music.serve", musicServeProbe},
        {"music.analyze", aceStepOnlyProbe},
        {"music.train-adapter", aceStepOnlyProbe},
    };
    return table;
}

const ProbeTable& soundEffectProbes() {
    static const ProbeTable table{
        {"sfx.generate", soundEffectGenerateProbe},
        {"sfx.video.generate", soundEffectVideoGenerateProbe},
    };
    return table;
}

const ProbeTable& speechProbes() {
    static const ProbeTable table{
        {"speech.converse", speechConverseProbe},
        {"speech.diarize", speechDiarizeProbe},
        {"speech.synthesize", speechSynthesizeProbe},
    };
    return table;
}

const ProbeTable& textProbes() {
    static const ProbeTable table{
        {"text.chat", textChatProbe},
        {"text.train-lora", textTrainLoRAProbe},
    };
    return table;
}

const ProbeTable& videoProbes() {
    static const ProbeTable table{
        {"video.generate", videoGenerate},
        {"video.retake", videoRetake},
        {"video.session", videoSession},
    };
    return table;
}

std::vector<const ProbeTable*> domainProbes() {
    return {&geoProbes(),    &imageProbes(), &musicProbes(), &soundEffectProbes(),
            &speechProbes(), &textProbes(),  &videoProbes()};
}

const ProbeTable& probes() {
    static const ProbeTable table = merged(domainProbes());
    return table;
}

const ChooserTable& geoDefaultChoosers() {
    static const ChooserTable table{{"geo.tessera", [](const std::vector<std::string>&) {
                                         return std::optional(
                                             tesseraDefaultModelID(ZandrelMachineProfile::current()));
                                     }}};
    return table;
}

const ChooserTable& textDefaultChoosers() {
    static const ChooserTable table{
        {"text.chat", [](const std::vector<std::string>&) {
             return std::optional(TextChatDefaultModel::id(ZandrelMachineProfile::current(), false));
         }}};
    return table;
}

const ChooserTable& defaultChoosers() {
    static const ChooserTable table = [] {
        ChooserTable all = geoDefaultChoosers();
        all.insert(textDefaultChoosers().begin(), textDefaultChoosers().end());
        return all;
    }();
    return table;
}

const std::map<std::string, std::set<std::string>, std::less<>>& exactSpellingModels() {
    static const std::map<std::string, std::set<std::string>, std::less<>> table{
        {"video.generate", {"video-minimax-h3-fasth3-vsa-datafree-mlx"}}};
    return table;
}

std::optional<ZandrelModelIdentification> identify(std::string_view capabilityID, const std::string& model,
                                                   const ZandrelCommandInvocation& invocation) {
    if (const auto spec = ManagedModelCatalog::spec(model); spec && spec->id() != model) {
        const auto& exact = exactSpellingModels();
        const auto spelled = exact.find(capabilityID);
        if (spelled == exact.end() || !spelled->second.contains(spec->id())) {
            return ZandrelModelIdentification::managedModel(spec->id());
        }
    }
    const auto& table = probes();
    const auto probe = table.find(capabilityID);
    if (probe == table.end()) {
        return std::nullopt;
    }
    return probe->second(model, invocation);
}

std::optional<std::string> machineDefault(std::string_view capabilityID,
                                          const std::vector<std::string>& candidates) {
    const auto& table = defaultChoosers();
    const auto chooser = table.find(capabilityID);
    if (chooser == table.end()) {
        return std::nullopt;
    }
    return chooser->second(candidates);
}

}  // namespace zandrel::ModelFamilyIdentifier
