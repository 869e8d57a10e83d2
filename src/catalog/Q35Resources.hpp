#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Q35-family model folder must hold before its generator can load it, and the files of
// the optional components some checkpoints carry beside the language model. Every check answers
// the absent paths in check order, empty when complete, and never throws.
struct Q35Resources {
    using PathList = std::vector<std::filesystem::path>;

    std::filesystem::path rootURL;

    // The configuration, the weights (every shard an index names), the tokenizer and a chat
    // template, either its own file or the one "tokenizer_config.json" embeds.
    PathList validate() const;

    PathList validateQ38MTPComponent() const;
    PathList validateQ38VisionComponent() const;
    PathList validateRuzuduVisionComponent() const;
    // The shards that hold the multi-token-prediction head ("mtp." tensors) of the folder's index.
    PathList validateRuzudu35BMTPCompanion() const;
};

}  // namespace zandrel
