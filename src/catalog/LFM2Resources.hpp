#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files an LFM2 model folder and its draft (RIzori) model must hold before they load. The
// checks answer the absent paths in check order, empty when complete, and never throw.
struct LFM2Resources {
    using PathList = std::vector<std::filesystem::path>;

    std::filesystem::path rootURL;

    // The configuration, the weights (every shard an index names), the tokenizer and its
    // configuration; with the flag, the vision processor configuration too.
    PathList validate(bool requireVisionProcessor) const;

    // Some downloads keep the checkpoint one level down (a "4bit" folder): the folder itself when
    // it holds "config.json", else the first visible sub-folder in name order that does, else the
    // folder unchanged. Links in `folder` are expected to be resolved already.
    static std::filesystem::path normalizedRootURL(const std::filesystem::path& folder);

    static PathList missingRIzoriFiles(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
