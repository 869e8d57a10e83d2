#include "catalog/SoundEffectFamilyIdentification.hpp"

#include <array>
#include <utility>

#include "catalog/ModelFolderConfig.hpp"

namespace zandrel::ModelFamilyIdentifier {

namespace {

constexpr std::array<std::pair<std::string_view, WooshVariant>, 4> wooshIDs{{
    {"sfx-woosh-dflow", WooshVariant::dflow},
    {"sfx-woosh-flow", WooshVariant::flow},
    {"sfx-woosh-vflow-8s", WooshVariant::vflow8s},
    {"sfx-woosh-dvflow-8s", WooshVariant::dvflow8s},
}};

// A variant of the capability's own kind names the runtime family; one of the other kind is
// answered with its managed id, so the caller can tell the user which command runs it.
ZandrelModelIdentification textToAudio(WooshVariant variant) {
    switch (variant) {
        case WooshVariant::dflow:
            return ZandrelModelIdentification::family("woosh-dflow");
        case WooshVariant::flow:
            return ZandrelModelIdentification::family("woosh-flow");
        case WooshVariant::vflow8s:
            return ZandrelModelIdentification::managedModel("sfx-woosh-vflow-8s");
        case WooshVariant::dvflow8s:
            return ZandrelModelIdentification::managedModel("sfx-woosh-dvflow-8s");
    }
    return {};
}

ZandrelModelIdentification videoToAudio(WooshVariant variant) {
    switch (variant) {
        case WooshVariant::dflow:
            return ZandrelModelIdentification::managedModel("sfx-woosh-dflow");
        case WooshVariant::flow:
            return ZandrelModelIdentification::managedModel("sfx-woosh-flow");
        case WooshVariant::vflow8s:
            return ZandrelModelIdentification::family("woosh-vflow");
        case WooshVariant::dvflow8s:
            return ZandrelModelIdentification::family("woosh-dvflow");
    }
    return {};
}

std::optional<ZandrelModelIdentification> soundEffectIdentification(
    const std::string& model, ZandrelModelIdentification (*identification)(WooshVariant)) {
    if (isMMAudio(model)) {
        return ZandrelModelIdentification::family("mmaudio");
    }
    const auto variant = wooshVariant(model);
    if (!variant) {
        return std::nullopt;
    }
    return identification(*variant);
}

}  // namespace

std::optional<WooshVariant> wooshVariant(const std::string& model) {
    for (const auto& [id, variant] : wooshIDs) {
        if (model == id) {
            return variant;
        }
    }
    return std::nullopt;
}

bool isMMAudio(const std::string& model) {
    if (model == "sfx-mmaudio-large-44k-v2") {
        return true;
    }
    std::error_code error;
    return std::filesystem::is_regular_file(
        ModelFolderConfig::standardized(model) / "mmaudio_large_44k_v2_fp16.safetensors", error);
}

std::optional<ZandrelModelIdentification> soundEffectGenerateProbe(const std::string& model,
                                                                   const ZandrelCommandInvocation&) {
    return soundEffectIdentification(model, textToAudio);
}

std::optional<ZandrelModelIdentification> soundEffectVideoGenerateProbe(const std::string& model,
                                                                        const ZandrelCommandInvocation&) {
    return soundEffectIdentification(model, videoToAudio);
}

}  // namespace zandrel::ModelFamilyIdentifier
