#pragma once

#include <functional>
#include <string_view>

namespace zandrel {

// Stages reported by media generators, in the order a generation passes through them.
enum class GenerationStage {
    loadingModel,
    loadingEncoder,
    encodingText,
    encodingReferenceImages,
    loadingTransformer,
    loadingLoRA,
    denoising,
    loadingVAE,
    decoding,
    saving,
};

// The text of a stage in progress lines and documents ("loadingModel", ...).
std::string_view generationStageText(GenerationStage stage);

struct GenerationProgress {
    GenerationStage stage = GenerationStage::loadingModel;
    int step = 0;
    int totalSteps = 0;
    bool operator==(const GenerationProgress&) const = default;
};

using GenerationProgressHandler = std::function<void(const GenerationProgress&)>;

}  // namespace zandrel
