#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files of a Marigold v2 depth folder: the image-edit base model and, in "marigold" when that
// folder exists (else beside the base), the depth adapter and its prompt embeddings.
struct MarigoldV2Resources {
    std::filesystem::path rootURL;
    // The adapter checkpoint's folder inside the adapter root; the first checkpoint is the default.
    std::string checkpointDirectory = "depth/Log-stage2";

    // The absent required files in check order, empty when complete; never throws. Missing
    // transformer weights are reported as the transformer's index, and every shard it names is
    // required.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
