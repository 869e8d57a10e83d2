#include "catalog/LTX25Resources.hpp"

#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;
using PathList = LTX25Resources::PathList;

namespace {

const std::string distilledTransformer = "diffusion_models/ltx-2.5-22b-distilled-transformer-bf16.safetensors";
const std::string devTransformer = "diffusion_models/ltx-2.5-22b-dev-transformer-bf16.safetensors";
const std::string textEncoder = "text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors";
const std::string nativePacks = ".zandrel/ltx25-native-v1/";

void appendAll(PathList& missing, const PathList& more) {
    missing.insert(missing.end(), more.begin(), more.end());
}

// No pack can be vouched for without the pinned upstream revision, so an absent source names
// the pack that would replace it.
void requireSourceOrPack(PathList& missing, const fs::path& root, const std::string& source,
                         const std::string& pack) {
    if (!ModelFolderLayouts::missingFiles({source}, root).empty()) {
        missing.push_back(root / pack);
    }
}

// The connector pack is needed only when the distilled transformer exists as a pack.
void requireTransformersAndConnector(PathList& missing, const fs::path& root, bool withDev) {
    if (withDev) {
        requireSourceOrPack(missing, root, devTransformer, nativePacks + "dev-transformer-bf16.safetensors");
    }
    requireSourceOrPack(missing, root, distilledTransformer, nativePacks + "distilled-transformer-bf16.safetensors");
    requireSourceOrPack(missing, root, distilledTransformer, nativePacks + "connector-bf16.safetensors");
}

}  // namespace

PathList LTX25Resources::validate() const {
    PathList missing = ModelFolderLayouts::missingFiles(
        {"vae/ltx-2.5-video-vae-conv-bf16.safetensors", "vae/ltx-2.5-audio-vae-bf16.safetensors",
         "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors"},
        rootURL);
    requireTransformersAndConnector(missing, rootURL, false);
    appendAll(missing, ModelFolderLayouts::missingFiles({textEncoder}, rootURL));
    return missing;
}

PathList LTX25Resources::validateFull() const {
    PathList missing = ModelFolderLayouts::missingFiles(
        {textEncoder, "vae/ltx-2.5-video-vae-conv-bf16.safetensors", "vae/ltx-2.5-video-vae-bf16.safetensors",
         "vae/ltx-2.5-audio-vae-bf16.safetensors",
         "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
         "latent_upscale_models/ltx-2.5-latent-temporal-upscaler-x2-bf16-1.0.safetensors",
         "loras/ltx-2.5-22b-distilled-lora-450-bf16.safetensors",
         "model_patches/ltx-2.5-duration-head-bf16.safetensors"},
        rootURL);
    requireTransformersAndConnector(missing, rootURL, true);
    return missing;
}

}  // namespace zandrel
