#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Krea 2 model folder (turbo or raw checkpoint, one layout) must hold before the
// generator or the LoRA trainer can load it.
struct Krea2Resources {
    std::filesystem::path rootURL;

    // The absent required paths in check order, empty when complete; never throws. Every shard the
    // transformer index names is required and the index must decode, since the transformer load
    // opens each of them through it.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
