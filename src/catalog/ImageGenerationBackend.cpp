#include "catalog/ImageGenerationBackend.hpp"

namespace zandrel {

std::optional<ImageGenerationBackend> imageGenerationBackend(const ZandrelModelManifest& manifest) {
    using Family = ZandrelModelManifest::Family;
    using Engine = ZandrelModelManifest::Engine;
    if (!manifest.family) {
        return std::nullopt;
    }
    const auto engineIs = [&](Engine engine, ImageGenerationBackend backend) {
        return manifest.engine == engine ? std::optional(backend) : std::nullopt;
    };
    switch (*manifest.family) {
        case Family::flux1:
            return ImageGenerationBackend::flux1;
        case Family::klein:
            return ImageGenerationBackend::flux2Klein;
        case Family::zimage:
            return ImageGenerationBackend::zImageTurbo;
        case Family::hidream:
            return ImageGenerationBackend::hiDreamO1;
        case Family::senseNova:
            return ImageGenerationBackend::senseNovaU15;
        case Family::krea:
            return ImageGenerationBackend::krea2;
        case Family::ideogram:
            return ImageGenerationBackend::ideogram4;
        case Family::flux3:
            return engineIs(Engine::flux3, ImageGenerationBackend::flux3);
        case Family::qwen:
            if (manifest.engine == Engine::qwenImageEdit) {
                return ImageGenerationBackend::qwenImageEdit;
            }
            return engineIs(Engine::qwenImage21, ImageGenerationBackend::qwenImage21);
        case Family::cosmos:
            return engineIs(Engine::cosmos3Super, ImageGenerationBackend::cosmos3Super);
        case Family::nemotronImage:
            return engineIs(Engine::nemotronImage, ImageGenerationBackend::nemotronImage);
        case Family::h3Image:
            return engineIs(Engine::miniMaxH3Image, ImageGenerationBackend::miniMaxH3Image);
        default:
            return std::nullopt;
    }
}

}  // namespace zandrel
