#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Laguna target model and its draft (DFlash) model must hold before they load. Both
// answer the absent paths in check order, empty when complete, and never throw.
struct LagunaResources {
    // An index that cannot be read, does not decode or names no shard is reported itself.
    static std::vector<std::filesystem::path> missingTargetFiles(const std::filesystem::path& rootURL);
    static std::vector<std::filesystem::path> missingDFlashFiles(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
