#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files of a Nemotron 3.5 Bolt folder, and whether it holds the one packed checkpoint the Bolt
// runtime is built for.
struct NemotronBoltResources {
    // The absent required files, then the absent shards the index names; empty when complete,
    // never throws. An index that is there but does not decode is reported itself.
    static std::vector<std::filesystem::path> missingTargetFiles(const std::filesystem::path& rootURL);

    // What keeps the folder from loading, empty when it is usable; never throws. A folder whose
    // index is not the pinned 90-shard checkpoint gets that one message, whatever else is missing.
    static std::vector<std::string> validationMessages(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
