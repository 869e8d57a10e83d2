#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Qwen3 vision-language embedding folder must hold before it loads.
struct Qwen3VLEmbeddingResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. Missing weights
    // are reported as "model.safetensors", every shard an index names is required, and the
    // tokenizer is "tokenizer.json" or "vocab.json" with "merges.txt".
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
