#include "catalog/ModelFamilyIdentifier.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "catalog/MachineProfile.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/MusicModelRuntime.hpp"
#include "catalog/SoundEffectFamilyIdentification.hpp"
#include "catalog/SpeechFamilyIdentification.hpp"
#include "catalog/TextChatDefaultModel.hpp"
#include "catalog/TextChatFamilyIdentification.hpp"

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

// The geo, image and video tables stay empty until the checkpoint, manifest-backend and video
// layout readers their probes ask are available below the catalog; until then those
// capabilities get no opinion, which leaves the choice to the caller's own routing.
const ProbeTable& geoProbes() {
    static const ProbeTable table;
    return table;
}

const ProbeTable& imageProbes() {
    static const ProbeTable table;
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
    static const ProbeTable table{{"text.chat", textChatProbe}};
    return table;
}

const ProbeTable& videoProbes() {
    static const ProbeTable table;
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
