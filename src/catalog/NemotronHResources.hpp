#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Nemotron-H checkpoint and its draft (RIzori) model must hold before they load. Both
// answer the absent paths in check order, empty when complete, and never throw.
struct NemotronHResources {
    // An index that cannot be read, does not decode or names no shard is reported itself: the
    // loader reads the weights through it, so such a folder would fail to load.
    static std::vector<std::filesystem::path> missingTargetFiles(const std::filesystem::path& rootURL);
    static std::vector<std::filesystem::path> missingRIzoriFiles(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
