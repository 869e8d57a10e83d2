#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/ZandrelCommandInvocation.hpp"
#include "contract/ZandrelModelIdentification.hpp"

namespace zandrel {

// The chat runtime families, in the capability catalog's order.
enum class TextChatFamily {
    gemma4,
    gemma4Unified,
    vuvedodurUrezu,
    vozed,
    rereded2,
    rereded2Mini,
    rareziv,
    laguna,
    rereded,
    museGlimmer,
    nemotronBolt,
    nemotronH,
    nemotronOmni,
    lfm2,
    lfm2A2B,
    lfm2A1B,
    lfm2VL,
    q35,
    q35VL,
    q38,
    rerevu25,
    gguf,
    tavi,
};

std::string_view rawValue(TextChatFamily family);

// The id lists of the model families live with the families, which are built above the catalog;
// each family installs its recogniser here at start-up. An unset recogniser never matches. Until
// installation, the catalog's own entries are recognised by their validation kind.
struct TextChatFamilyRecognizers {
    using Test = std::function<bool(std::string_view modelSpec)>;
    Test gemma4Handles;
    Test rereded2Handles;
    Test rereded2IsMini;
    Test vozedHandles;
    std::function<std::optional<std::string>(std::string_view modelSpec)> lagunaManagedModelID;
    Test rerededHandles;
    Test museGlimmerHandles;
    Test nemotronBoltHandles;
    Test nemotronOmniHandles;
    Test nemotronHHandles;
    Test q35IsQ38ModelID;
    Test q35HasProfile;
    // Whether a Gemma 4 model takes images; its text LoRA training then needs the vision family.
    Test gemma4SupportsVision;
    // Chooses the checkpoint folder inside an LFM2 folder; unset means the folder itself.
    std::function<std::string(const std::string& folder)> lfm2NormalizedRoot;
};

// The text LoRA training families, in the trainer's order.
enum class TextLoRATrainingFamily { gemma4, gemma4VLM, lagunaXS, rereded, rereded2Mini, lfm2A1B };

std::string_view rawValue(TextLoRATrainingFamily family);

// What the identifier needs of a text LoRA training run: the model and its batch size.
struct TextLoRATrainingOptions {
    std::string model;
    int batchSize = 1;

    // The trainer that accepts the model; absent when none does, or when a Gemma 4 vision model
    // is asked to train with batches larger than one.
    std::optional<TextLoRATrainingFamily> resolvedTrainingFamily() const;
};

// Called once at start-up, before any identification runs.
void installTextChatFamilyRecognizers(TextChatFamilyRecognizers recognizers);

namespace ModelFamilyIdentifier {

// Only arguments that begin with "/", "." or "~" are read as folders.
std::optional<TextChatFamily> lfm2Family(const std::string& folder);
// Always a family: anything unmatched is the Q3.5 vision-chat runtime.
TextChatFamily textChatFamily(const std::string& matching);
std::optional<ZandrelModelIdentification> textChatProbe(const std::string& model,
                                                        const ZandrelCommandInvocation&);
std::optional<ZandrelModelIdentification> textTrainLoRAProbe(const std::string& model,
                                                             const ZandrelCommandInvocation&);

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
