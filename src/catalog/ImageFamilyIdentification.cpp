#include "catalog/ImageFamilyIdentification.hpp"

#include <chrono>
#include <system_error>

#include "catalog/ImageGenerationBackend.hpp"
#include "catalog/ManagedModelTemplateManifest.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel::ModelFamilyIdentifier {

namespace {

namespace fs = std::filesystem;
using Variant = ZandrelModelManifest::Variant;

std::optional<ZandrelModelIdentification> asFamily(const std::optional<std::string>& id) {
    if (!id) {
        return std::nullopt;
    }
    return ZandrelModelIdentification::family(*id);
}

}  // namespace

std::optional<ZandrelModelManifest> imageManifest(const std::string& model) {
    // "~" is not expanded: the image commands take the argument as the shell left it.
    const fs::path path = ModelFolderConfig::standardized(model);
    std::error_code error;
    if (!model.empty() && fs::exists(path, error)) {
        try {
            return ZandrelModelManifest::loadRequired(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (const auto id = managedModelID(model)) {
        try {
            return ManagedModelTemplateManifest::templateManifest(*id, std::chrono::system_clock::now());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> imageGenerateFamily(const ZandrelModelManifest& manifest) {
    const auto backend = imageGenerationBackend(manifest);
    if (!backend) {
        return std::nullopt;
    }
    switch (*backend) {
        case ImageGenerationBackend::miniMaxH3Image:
            return "z3-uzodi";
        case ImageGenerationBackend::flux1:
            return "flux1";
        case ImageGenerationBackend::flux2Klein:
            // The development weights share the Klein layout; only the variant tells them apart.
            if (!manifest.variant) {
                return std::nullopt;
            }
            return *manifest.variant == Variant::standard ? "flux2-dev" : "klein";
        case ImageGenerationBackend::flux3:
            return "flux3";
        case ImageGenerationBackend::zImageTurbo:
            return "zimage";
        case ImageGenerationBackend::hiDreamO1:
            return "hidream";
        case ImageGenerationBackend::senseNovaU15:
            return "sensenova";
        case ImageGenerationBackend::krea2:
            return "krea";
        case ImageGenerationBackend::ideogram4:
            return "ideogram";
        case ImageGenerationBackend::qwenImageEdit:
            return manifest.id == "image-qwen-edit-2511-lightning" ? "qwen-edit-lightning" : "qwen-edit";
        case ImageGenerationBackend::qwenImage21:
            return manifest.tier == ZandrelModelManifest::Tier::turbo ? "qwen-21-turbo" : "qwen-21";
        case ImageGenerationBackend::cosmos3Super:
            return "cosmos3-super";
        case ImageGenerationBackend::nemotronImage:
            return "nemotron-image";
    }
    return std::nullopt;
}

std::optional<std::string> imageTrainLoRAFamily(const ZandrelModelManifest& manifest) {
    if (manifest.family == ZandrelModelManifest::Family::klein) {
        return "klein";
    }
    if (manifest.family == ZandrelModelManifest::Family::krea && manifest.variant == Variant::base) {
        return "krea";
    }
    return std::nullopt;
}

std::optional<ZandrelModelIdentification> imageGenerateProbe(const std::string& model,
                                                             const ZandrelCommandInvocation&) {
    const auto manifest = imageManifest(model);
    return manifest ? asFamily(imageGenerateFamily(*manifest)) : std::nullopt;
}

std::optional<ZandrelModelIdentification> imageTrainLoRAProbe(const std::string& model,
                                                              const ZandrelCommandInvocation&) {
    const auto manifest = imageManifest(model);
    return manifest ? asFamily(imageTrainLoRAFamily(*manifest)) : std::nullopt;
}

}  // namespace zandrel::ModelFamilyIdentifier
