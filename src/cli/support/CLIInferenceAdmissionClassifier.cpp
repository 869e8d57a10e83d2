#include "cli/support/CLIInferenceAdmissionClassifier.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "catalog/ManagedModelCapabilityCatalog.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "cli/support/CLIStartupGates.hpp"
#include "platform/Unicode.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel {

namespace {

using Class = MachineInferenceClass;
using Words = std::vector<std::string>;

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool containsWord(const Words& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 4> kWordsWithoutPermit = {"--help", "-h", "--version", "--dry-run"};
// The API server takes its own permit once it knows its engine; the others run no model here.
constexpr std::array<std::string_view, 9> kGroupsWithoutPermitHere = {
    "api", "open-webui", "run", "graph", "executor", "gate", "setup", "agent", "plugin"};
constexpr std::array<std::string_view, 4> kPreflightCommands = {"image generate", "text chat", "text decide",
                                                                "text classify"};
constexpr std::array<std::string_view, 4> kYue2CommandsWithoutPermit = {"inspect", "validate",
                                                                        "instrumentalize", "export"};
constexpr std::array<std::string_view, 2> kLargeModelMarkers = {"deepseek-v4", "ds4"};
constexpr std::array<std::string_view, 6> kLargeImageCommands = {
    "reconstruct-3d", "reconstruct-3d-multiview", "reconstruct-3d-trellis2",
    "image-to-3d",    "image-to-3d-multiview",    "train-lora"};
constexpr std::array<std::string_view, 5> kLargeVisionCommands = {
    "geometry", "geometry-multiview", "image-to-3d", "image-to-3d-trellis2", "depth-video"};
constexpr std::array<std::string_view, 2> kSmallOCRModels = {toString(ManagedModelID::lightOnOCR),
                                                             toString(ManagedModelID::lightOnOCR3Small)};

// Models the rules name that the catalog's id table does not list.
constexpr std::string_view kAudioEditBaseModel = "audio-auk-base";
constexpr std::string_view kDefaultMusicModel = "music-acestep";

// Up to three command words. Values of options other than the root's are not skipped, so
// "text chat --model x" has the path text, chat, x.
Words commandPath(const Words& words) {
    Words path;
    for (std::size_t index = 0; index < words.size() && path.size() < 3; ++index) {
        if (words[index] == "--models-root") {
            ++index;
        } else if (!words[index].starts_with("-")) {
            path.push_back(words[index]);
        }
    }
    return path;
}

Words modelIdentifiers(const Words& words) {
    Words identifiers;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if ((words[index] == "--model" || words[index] == "-m") && index + 1 < words.size()) {
            identifiers.push_back(words[index + 1]);
        } else if (words[index].starts_with("--model=")) {
            identifiers.push_back(words[index].substr(std::string_view("--model=").size()));
        }
    }
    return identifiers;
}

// A single-file model is measured; an installed folder is not.
std::optional<std::int64_t> regularFileSize(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    return error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(size));
}

std::optional<std::int64_t> estimatedModelBytes(const std::optional<std::string>& modelID) {
    if (!modelID || modelID->empty()) {
        return std::nullopt;
    }
    if (const auto spec = ManagedModelCatalog::spec(*modelID); spec && spec->estimatedDownloadBytes()) {
        return spec->estimatedDownloadBytes();
    }
    return regularFileSize(*modelID);
}

Class modelClass(const std::string& modelID) {
    std::optional<std::int64_t> declaredMinimumGB;
    if (const auto spec = ManagedModelCatalog::spec(modelID)) {
        if (const auto descriptor = ManagedModelCapabilityCatalog::descriptor(spec->id())) {
            declaredMinimumGB = descriptor->minimumUnifiedMemoryGB;
        }
    }
    return MachineInferenceClassRules::forModel(estimatedModelBytes(modelID), declaredMinimumGB,
                                                Class::standard, false);
}

Class modelClass(ManagedModelID model) {
    return modelClass(std::string(toString(model)));
}

Class musicResourceClass(Words identifiers) {
    if (identifiers.empty()) {
        identifiers.emplace_back(kDefaultMusicModel);
    }
    for (const auto& identifier : identifiers) {
        const auto bytes = estimatedModelBytes(identifier);
        if (MachineInferenceClassRules::forModel(bytes, std::nullopt, Class::small, false) != Class::small) {
            return Class::standard;
        }
    }
    return Class::small;
}

std::optional<ManagedModelValidationKind> catalogValidationKind(const std::string& modelID) {
    const auto spec = ManagedModelCatalog::spec(modelID);
    return spec ? std::optional(spec->validationKind()) : std::nullopt;
}

bool hasLargeModelMarker(const Words& words) {
    return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        const std::string lowered = lowercased(word);
        return std::any_of(
            kLargeModelMarkers.begin(), kLargeModelMarkers.end(),
            [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
    });
}

bool isSmallOCRRun(const Words& words) {
    const auto invocation = CLICapabilityGate::invocation(words);
    if (!invocation || invocation->second.contains("--compare") ||
        invocation->second.value("--backend").value_or("lighton") != "lighton") {
        return false;
    }
    const auto spec = ManagedModelCatalog::spec(
        invocation->second.value("--model").value_or(std::string(toString(ManagedModelID::lightOnOCR))));
    return spec && isOneOf(spec->id(), kSmallOCRModels);
}

// The class of the command line, or nothing when it takes no permit; the label is added by the caller.
std::optional<Class> classify(const Words& words, const Words& path, bool preflight) {
    const std::string& root = path[0];
    const std::string sub = path.size() > 1 ? path[1] : std::string();
    const std::string leaf = path.size() > 2 ? path[2] : std::string();

    if (hasLargeModelMarker(words)) {
        return Class::large;
    }
    const Words identifiers = modelIdentifiers(words);
    // Folders holding an extraction checkpoint are not recognised yet; catalog ids are.
    if (root == "text" && sub == "extract" && path.size() == 2 && !identifiers.empty() &&
        catalogValidationKind(identifiers.front()) == ManagedModelValidationKind::dezozid) {
        if (preflight) {
            return std::nullopt;
        }
        return modelClass(ManagedModelCatalog::spec(identifiers.front())->id());
    }
    if (std::any_of(identifiers.begin(), identifiers.end(),
                    [](const std::string& identifier) { return modelClass(identifier) == Class::large; })) {
        return Class::large;
    }
    if (root == "audio") {
        return sub == "edit" ? modelClass(std::string(kAudioEditBaseModel)) : Class::small;
    }
    if (root == "speech") {
        if (sub == "synthesize") {
            const bool drama =
                std::any_of(identifiers.begin(), identifiers.end(), [](const std::string& identifier) {
                    return catalogValidationKind(identifier) == ManagedModelValidationKind::drama3TTS;
                });
            return drama ? Class::standard : Class::small;
        }
        return sub == "converse" ? modelClass(ManagedModelID::zavi4B) : Class::small;
    }
    if (root == "image") {
        return isOneOf(sub, kLargeImageCommands) ? Class::large : Class::standard;
    }
    if (root == "text") {
        const bool embeddingGemma =
            identifiers.size() == 1 && (identifiers[0] == toString(ManagedModelID::embeddingGemma2) ||
                                        identifiers[0] == toString(ManagedModelID::embeddingGemma2CoreML));
        if (sub == "embed" && embeddingGemma) {
            return Class::small;
        }
        return sub == "train-lora" ? Class::large : Class::standard;
    }
    if (root == "vision") {
        if (sub == "ocr" && isSmallOCRRun(words)) {
            return Class::small;
        }
        if (sub == "depth") {
            return modelClass(ManagedModelID::visionDepthMarigoldV2);
        }
        return isOneOf(sub, kLargeVisionCommands) ? Class::large : Class::standard;
    }
    if (root == "music") {
        return sub == "train-adapter" ? Class::large : musicResourceClass(identifiers);
    }
    if (root == "sfx") {
        return sub == "train-adapter" ? Class::large : Class::standard;
    }
    if (root == "video" || root == "world" || root == "geo") {
        return Class::large;
    }
    if (root == "model" && sub == "benchmark") {
        return leaf == "fused-fixture" ? std::nullopt : std::optional(Class::large);
    }
    if (root == "adapter") {
        return sub == "list" || sub == "pull" ? std::nullopt : std::optional(Class::standard);
    }
    return std::nullopt;
}

}  // namespace

std::optional<MachineInferenceRequest> CLIInferenceAdmissionClassifier::request(
    const std::vector<std::string>& arguments) {
    const Words words = arguments.empty() ? Words{} : Words(arguments.begin() + 1, arguments.end());
    if (std::any_of(words.begin(), words.end(),
                    [](const std::string& word) { return isOneOf(word, kWordsWithoutPermit); })) {
        return std::nullopt;
    }
    const Words path = commandPath(words);
    if (path.empty()) {
        return std::nullopt;
    }
    std::string label = path[0];
    for (std::size_t index = 1; index < path.size(); ++index) {
        label += " " + path[index];
    }
    const std::string& root = path[0];
    if (root == "guide" || root == "catalog") {
        return std::nullopt;
    }
    if (root == "music" && path.size() > 2 && path[1] == "yue2" &&
        (isOneOf(path[2], kYue2CommandsWithoutPermit) ||
         (path[2] == "batch" && containsWord(words, "--validate-only")))) {
        return std::nullopt;
    }
    const bool preflight = containsWord(words, "--preflight");
    if ((preflight && isOneOf(label, kPreflightCommands)) || isOneOf(root, kGroupsWithoutPermitHere)) {
        return std::nullopt;
    }
    const auto resourceClass = classify(words, path, preflight);
    return resourceClass ? std::optional(MachineInferenceRequest{label, *resourceClass}) : std::nullopt;
}

MachineInferenceRequest CLIInferenceAdmissionClassifier::apiServerRequest(
    std::string_view engine, const std::optional<std::string>& modelID) {
    return MachineInferenceRequest::forModel("api serve " + std::string(engine), estimatedModelBytes(modelID),
                                             Class::standard, engine == "text-chat-deepseek-v4-flash");
}

MachineInferenceRequest CLIInferenceAdmissionClassifier::speechTranscriptionRequest(
    const std::string& modelID) {
    return {"speech transcribe", modelClass(modelID) == Class::large ? Class::large : Class::small};
}

}  // namespace zandrel
