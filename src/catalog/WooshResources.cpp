#include "catalog/WooshResources.hpp"

#include <array>
#include <utility>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

const char* folderName(WooshResources::Variant variant) {
    switch (variant) {
        case WooshResources::Variant::dflow:
            return "Woosh-DFlow";
        case WooshResources::Variant::flow:
            return "Woosh-Flow";
        case WooshResources::Variant::vflow8s:
            return "Woosh-VFlow-8s";
        case WooshResources::Variant::dvflow8s:
            return "Woosh-DVFlow-8s";
    }
    return "Woosh-DFlow";
}

void appendFiles(std::vector<fs::path>& missing, const fs::path& component,
                 const std::vector<std::string>& files) {
    const auto absent = ModelFolderLayouts::missingFiles(files, component);
    missing.insert(missing.end(), absent.begin(), absent.end());
}

void appendTokenizer(std::vector<fs::path>& missing, const fs::path& component) {
    const fs::path root = pathExists(component / "tokenizer") ? component / "tokenizer" : component;
    if (!pathExists(root / "tokenizer.json") && !pathExists(root / "vocab.json")) {
        missing.push_back(root / "tokenizer.json");
    }
}

}  // namespace

fs::path WooshResources::normalizeRoot(const fs::path& folder) {
    const fs::path root = folder.lexically_normal();
    return pathExists(root / "checkpoints") ? root / "checkpoints" : root;
}

std::optional<WooshResources::Variant> WooshResources::resolveVariant(const std::string& modelID,
                                                                      const fs::path& root) {
    static const std::array<std::pair<const char*, Variant>, 4> managed = {
        {{"sfx-woosh-dflow", Variant::dflow},
         {"sfx-woosh-flow", Variant::flow},
         {"sfx-woosh-vflow-8s", Variant::vflow8s},
         {"sfx-woosh-dvflow-8s", Variant::dvflow8s}}};
    for (const auto& [id, variant] : managed) {
        if (modelID == id) {
            return variant;
        }
    }
    const fs::path checkpoints = normalizeRoot(root);
    for (const Variant variant : {Variant::dflow, Variant::flow, Variant::dvflow8s, Variant::vflow8s}) {
        if (pathExists(checkpoints / folderName(variant) / "config.yaml")) {
            return variant;
        }
    }
    return std::nullopt;
}

std::vector<fs::path> WooshResources::missingModelFiles(const fs::path& checkpointsRoot, Variant variant) {
    const bool video = variant == Variant::vflow8s || variant == Variant::dvflow8s;
    const fs::path conditioner = checkpointsRoot / (video ? "TextConditionerV" : "TextConditionerA");
    std::vector<fs::path> missing;
    for (const fs::path& component :
         {checkpointsRoot / folderName(variant), checkpointsRoot / "Woosh-AE", conditioner}) {
        appendFiles(missing, component, {"config.yaml", "weights.safetensors"});
    }
    appendTokenizer(missing, conditioner);
    return missing;
}

std::vector<fs::path> WooshResources::missingCLAPFiles(const fs::path& checkpointsRoot) {
    const fs::path clap = checkpointsRoot / "Woosh-CLAP";
    std::vector<fs::path> missing;
    appendFiles(missing, clap, {"config.yaml", "weights_text.safetensors", "weights_audio.safetensors"});
    appendTokenizer(missing, clap);
    return missing;
}

std::vector<fs::path> WooshResources::missingSynchformerFiles(const fs::path& folder) {
    const fs::path weights =
        folder.extension() == ".safetensors" ? folder : folder / "mmaudio_synchformer_fp16.safetensors";
    return pathExists(weights) ? std::vector<fs::path>{} : std::vector<fs::path>{weights};
}

}  // namespace zandrel
