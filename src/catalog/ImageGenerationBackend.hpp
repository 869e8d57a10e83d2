#pragma once

#include <optional>
#include <string_view>

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// The image generation engines, in the order the image commands list them.
enum class ImageGenerationBackend {
    miniMaxH3Image,
    flux1,
    flux2Klein,
    flux3,
    zImageTurbo,
    hiDreamO1,
    senseNovaU15,
    krea2,
    ideogram4,
    qwenImageEdit,
    qwenImage21,
    cosmos3Super,
    nemotronImage,
};

// The engine that runs a model described by its manifest: decided by the family, and for the
// families shared by several engines by the engine too. Absent when no engine serves it.
std::optional<ImageGenerationBackend> imageGenerationBackend(const ZandrelModelManifest& manifest);

}  // namespace zandrel
