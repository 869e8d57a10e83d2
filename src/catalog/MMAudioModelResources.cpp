#include "catalog/MMAudioModelResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> MMAudioModelResources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles(
        {"mmaudio_large_44k_v2_fp16.safetensors", "apple_DFN5B-CLIP-ViT-H-14-384_fp16.safetensors",
         "mmaudio_synchformer_fp16.safetensors", "mmaudio_vae_44k_fp16.safetensors", "clip/tokenizer.json",
         "bigvgan/config.json"},
        rootURL);
    const auto vocoder = ModelFolderLayouts::missingFiles(
        {"bigvgan/bigvgan_generator.safetensors", "bigvgan/bigvgan_generator.pt"}, rootURL);
    if (vocoder.size() == 2) {
        missing.push_back(vocoder.front());
    }
    return missing;
}

}  // namespace zandrel
