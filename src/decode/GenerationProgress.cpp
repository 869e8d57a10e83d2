#include "decode/GenerationProgress.hpp"

namespace zandrel {

std::string_view generationStageText(GenerationStage stage) {
    switch (stage) {
        case GenerationStage::loadingModel: return "loadingModel";
        case GenerationStage::loadingEncoder: return "loadingEncoder";
        case GenerationStage::encodingText: return "encodingText";
        case GenerationStage::encodingReferenceImages: return "encodingReferenceImages";
        case GenerationStage::loadingTransformer: return "loadingTransformer";
        case GenerationStage::loadingLoRA: return "loadingLoRA";
        case GenerationStage::denoising: return "denoising";
        case GenerationStage::loadingVAE: return "loadingVAE";
        case GenerationStage::decoding: return "decoding";
        case GenerationStage::saving: return "saving";
    }
    return "unknown";
}

}  // namespace zandrel
