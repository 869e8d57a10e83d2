#include "cli/support/CLIGenerationProgressPrinter.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "cli/support/CLIStderr.hpp"

namespace zandrel {
namespace {

std::string counted(const char* label, int step, int total) {
    return "\r" + std::string(label) + " (" + std::to_string(step) + "/" + std::to_string(total) + ")";
}

struct HumanProgressState {
    std::optional<GenerationStage> lastStage;
    int lastDenoisingStep = -1;
};

std::string humanProgressText(HumanProgressState& state, const GenerationProgress& event) {
    std::string text;
    if (state.lastStage != event.stage) {
        // Only these two stages leave a carriage-return line open.
        if (state.lastStage == GenerationStage::loadingModel || state.lastStage == GenerationStage::denoising) {
            text += "\n";
        }
        state.lastStage = event.stage;
        state.lastDenoisingStep = -1;
    }
    const int i = event.step;
    const int n = event.totalSteps;
    switch (event.stage) {
        case GenerationStage::loadingModel:
            text += n < 2 ? "Loading model…\n" : counted("Downloading model", i, n);
            break;
        case GenerationStage::loadingEncoder:
            text += n < 2 ? "Loading encoder…\n" : counted("Loading encoder", i, n);
            break;
        case GenerationStage::encodingText:
            text += n < 2 ? "Encoding prompt…\n" : counted("Loading text encoder", i, n);
            break;
        case GenerationStage::encodingReferenceImages:
            if (n < 1) {
                text += "Encoding reference images…\n";
            } else {
                text += counted("Encoding reference images", i, n);
                if (i >= n) {
                    text += "\n";
                }
            }
            break;
        case GenerationStage::loadingTransformer:
            text += n < 2 ? "Loading transformer…\n" : counted("Loading transformer", i, n);
            break;
        case GenerationStage::loadingLoRA:
            text += n < 2 ? "Loading LoRA…\n" : counted("Loading LoRA", i, n);
            break;
        case GenerationStage::denoising:
            if (i != state.lastDenoisingStep) {
                state.lastDenoisingStep = i;
                text += counted("Generating", std::min(i + 1, n), n);
                if (i + 1 >= n) {
                    text += "\n";
                }
            }
            break;
        case GenerationStage::loadingVAE:
            text += "Loading VAE…\n";
            break;
        case GenerationStage::decoding:
            text += "Decoding…\n";
            break;
        case GenerationStage::saving:
            text += "Saving…\n";
            break;
    }
    return text;
}

}  // namespace

CLIGenerationProgressPrinter::Write CLIGenerationProgressPrinter::stderrWrite() {
    return [](const std::string& text) { CLIStderr::write(text); };
}

std::string CLIGenerationProgressPrinter::progressJSONLine(std::string_view stage, int step, int totalSteps) {
    return std::string(R"({"event":"progress","stage":")") + std::string(stage) + R"(","step":)" +
           std::to_string(step) + R"(,"total_steps":)" + std::to_string(totalSteps) + "}";
}

GenerationProgressHandler CLIGenerationProgressPrinter::makeProgressHandler(Write write) {
    auto state = std::make_shared<HumanProgressState>();
    return [state, write = std::move(write)](const GenerationProgress& event) {
        const std::string text = humanProgressText(*state, event);
        if (!text.empty()) {
            write(text);
        }
    };
}

GenerationProgressHandler CLIGenerationProgressPrinter::makeJSONProgressHandler(Write write) {
    auto last = std::make_shared<std::optional<GenerationProgress>>();
    return [last, write = std::move(write)](const GenerationProgress& event) {
        if (*last == event) {
            return;
        }
        *last = event;
        write(progressJSONLine(generationStageText(event.stage), event.step, event.totalSteps) + "\n");
    };
}

}  // namespace zandrel
