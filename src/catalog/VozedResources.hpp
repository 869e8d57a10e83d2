#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Vozed checkpoint must hold before it loads: the INT4 export (shards numbered from
// zero, no index) or the BF16 release (fifteen shards behind an index).
struct VozedResources {
    // The absent required files in check order, empty when complete; never throws. For BF16 every
    // shard the index names is required too, and an index that does not decode is reported itself.
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root, bool quantized);
};

}  // namespace zandrel
