#include "catalog/VideoFamilyIdentification.hpp"

#include <filesystem>
#include <system_error>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "catalog/VideoGenerationModelProfile.hpp"
#include "catalog/VideoGenerationModelResolver.hpp"
#include "platform/Unicode.hpp"

namespace zandrel::ModelFamilyIdentifier {

namespace {

namespace fs = std::filesystem;
using Profile = VideoGenerationModelProfile;
using Location = VideoGenerationModelResolver::Location;

constexpr std::string_view fastH3ModelID = "video-minimax-h3-fasth3-vsa-datafree-mlx";

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

ZandrelModelIdentification family(const char* id) {
    return ZandrelModelIdentification::family(id);
}

bool holdsDiffusionAutoencoder(const fs::path& root) {
    return pathExists(ModelFolderConfig::standardized(root.string()) / "vae" /
                      "ltx-2.5-video-vae-bf16.safetensors");
}

// "--model-root" counts as the root only when it repeats the model argument: the probe judges the
// model argument, and a root given beside another model is the command's own business.
std::optional<fs::path> modelRoot(const std::string& model, const ZandrelCommandInvocation& invocation,
                                  LTXVideoVariant variant) {
    const auto explicitRoot = invocation.value("--model-root");
    const Location location = explicitRoot == model
                                  ? VideoGenerationModelResolver::location(model, "", variant)
                                  : VideoGenerationModelResolver::location(std::nullopt, model, variant);
    if (location.kind == Location::Kind::root) {
        return fs::path(location.value);
    }
    if (const fs::path path = ModelFolderConfig::standardized(location.value);
        !location.value.empty() && pathExists(path)) {
        return path;
    }
    const auto spec = ManagedModelCatalog::spec(location.value);
    return spec ? ManagedModelFolderRules::managedRuntimeURL(*spec) : std::nullopt;
}

LTXVideoVariant requestedVariant(const ZandrelCommandInvocation& invocation) {
    if (const auto audio = invocation.value("--audio"); audio && !trimmed(*audio).empty()) {
        return LTXVideoVariant::unifiedAV;
    }
    const auto outputMode = invocation.value("--output-mode");
    if (outputMode == "video-only") {
        return LTXVideoVariant::distilled;
    }
    if (outputMode == "audio-video") {
        return LTXVideoVariant::unifiedAV;
    }
    return invocation.contains("--dfr") || invocation.value("--variant") == "unified-av"
               ? LTXVideoVariant::unifiedAV
               : LTXVideoVariant::distilled;
}

std::optional<Profile> generationProfile(const std::string& model, const std::optional<fs::path>& root) {
    if (root) {
        return VideoGenerationModelProfiles::observe(*root);
    }
    const auto& layouts = VideoGenerationModelProfiles::installDependentLayouts();
    if (const auto layout = layouts.find(model); layout != layouts.end()) {
        return layout->second;
    }
    const auto spec = ManagedModelCatalog::spec(model);
    const auto managed = spec ? VideoGenerationModelProfiles::managed(spec->id()) : Profile::unknown;
    return managed == Profile::unknown ? std::nullopt : std::optional(managed);
}

bool isFourBitH3(const std::optional<fs::path>& root) {
    const auto storage = videoModelResourceChecks().miniMaxH3TransformerStorage;
    return root && storage && storage(*root) == MiniMaxH3TransformerStorage::affineQ4;
}

std::optional<ZandrelModelIdentification> ltx25Identification(const fs::path& root) {
    if (VideoGenerationModelProfiles::passesLTX25FullValidation(root)) {
        return family("ltx25-full");
    }
    if (VideoGenerationModelProfiles::passesLTX25Validation(root)) {
        return family(holdsDiffusionAutoencoder(root) ? "ltx25-distilled-diffusion" : "ltx25-distilled");
    }
    return std::nullopt;
}

}  // namespace

std::optional<ZandrelModelIdentification> videoGenerate(const std::string& model,
                                                        const ZandrelCommandInvocation& invocation) {
    const auto root = modelRoot(model, invocation, requestedVariant(invocation));
    const auto profile = generationProfile(model, root);
    if (!profile) {
        return std::nullopt;
    }
    switch (*profile) {
        case Profile::unknown:
            return std::nullopt;
        case Profile::ltx23Distilled:
            return family("ltx23-distilled");
        case Profile::ltx23Full:
            return family("ltx23-full");
        case Profile::ltx23AudioToVideo:
            return family("ltx23-a2vid");
        case Profile::ltx25Full:
            return family("ltx25-full");
        case Profile::ltx25Distilled:
            return family(root && holdsDiffusionAutoencoder(*root) ? "ltx25-distilled-diffusion"
                                                                   : "ltx25-distilled");
        case Profile::wan:
            return family("wan22-ti2v");
        case Profile::h3FL2VA: {
            const auto named = invocation.value("--model");
            if (named && trimmed(*named) == fastH3ModelID && !invocation.contains("--h3-adapter")) {
                return family("h3-fast");
            }
            return family(isFourBitH3(root) ? "h3-fl2va-q4" : "h3-fl2va");
        }
        case Profile::h3Ref2VA:
            return family("h3-ref2va");
        case Profile::ltxMerged:
            break;
    }
    return family("ltx-merged");
}

std::optional<ZandrelModelIdentification> videoRetake(const std::string& model,
                                                      const ZandrelCommandInvocation& invocation) {
    const auto root = modelRoot(model, invocation, LTXVideoVariant::unifiedAV);
    return root ? ltx25Identification(*root) : std::nullopt;
}

std::optional<ZandrelModelIdentification> videoSession(const std::string& model,
                                                       const ZandrelCommandInvocation& invocation) {
    const auto root = modelRoot(model, invocation, LTXVideoVariant::unifiedAV);
    if (!root) {
        if (model == "video-ltx23-full-mlx") {
            return family("ltx23-full");
        }
        return std::nullopt;
    }
    if (auto identification = ltx25Identification(*root)) {
        return identification;
    }
    if (VideoGenerationModelProfiles::isLTX23AudioToVideoModelRoot(*root) &&
        pathExists(ModelFolderConfig::standardized(root->string()) / "vocoder.safetensors")) {
        return family("ltx23-full");
    }
    if (VideoGenerationModelProfiles::isLTX23SplitModelRoot(*root)) {
        return family("ltx23-distilled");
    }
    return std::nullopt;
}

}  // namespace zandrel::ModelFamilyIdentifier
