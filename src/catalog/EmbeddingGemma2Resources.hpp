#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files an EmbeddingGemma 2 folder must hold before it loads.
struct EmbeddingGemma2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. Missing
    // weights are reported as "model.safetensors"; every shard an index names is required.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
