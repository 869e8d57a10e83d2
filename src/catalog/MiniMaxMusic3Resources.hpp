#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a MiniMax Music 3 folder: its staged components, each in its own sub-folder.
struct MiniMaxMusic3Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. The language
    // model and the transformer take sharded or single-file weights; when neither form is there
    // the component folder joined with "*.safetensors" names the missing weights, and every shard
    // an index names is required.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
