#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Qwen3 text-embedding model folder must hold before it loads.
struct Qwen3EmbeddingResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. Every shard an
    // index names is required, and an index that does not decode is reported itself.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
