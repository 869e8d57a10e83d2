#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files of the three Nemotron Image layouts: the released 32-shard checkpoint, the quantized
// export (one file per network module) and the community pack (one file per layer).
struct NemotronImageResources {
    // The absent required files in list order, empty when complete; never throws. A file counts
    // only as a regular file, not a folder of that name. The quantized ids hold the export when
    // "backbone.embeddings.safetensors" is there and the community pack otherwise; every other id
    // the released checkpoint, with every shard its index names.
    static std::vector<std::filesystem::path> missingFiles(const std::string& modelID,
                                                           const std::filesystem::path& root);

    // The files of a community pack, in the order its download lists them.
    static std::vector<std::string> communityPackFiles();
};

}  // namespace zandrel
