#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a PPLX Embed v2 folder must hold before it loads.
struct PPLXEmbedV2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. A
    // late-interaction model also needs its dense projection and multi-vector mask; a
    // configuration that cannot be read adds nothing (the loader reports it). Missing weights are
    // reported as "model.safetensors"; every shard an index names is required.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
