#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of an MMAudio sound-effect folder: the network, its CLIP and Synchformer encoders,
// the autoencoder, the CLIP tokenizer and the BigVGAN vocoder.
struct MMAudioModelResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. The vocoder
    // weights are the converted ".safetensors" file or the original ".pt"; the former is reported.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
