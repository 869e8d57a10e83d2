#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files of a Nemotron 3 Nano Omni folder, either the published 17-shard checkpoint or the
// native layout (routed experts packed into one file, pinned by "zandrel-native-checkpoint.json"),
// and whether the folder holds the one checkpoint the Omni runtime is built for.
struct NemotronOmniResources {
    // The absent required files, then the absent shards the index names; a native folder also
    // needs its support files and the packed experts. Empty when complete, never throws; an index
    // that is there but does not decode is reported itself.
    static std::vector<std::filesystem::path> missingTargetFiles(const std::filesystem::path& rootURL);

    // Every problem of the folder, empty when it is usable; never throws.
    static std::vector<std::string> validationMessages(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
