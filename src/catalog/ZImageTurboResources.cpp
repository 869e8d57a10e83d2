#include "catalog/ZImageTurboResources.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "catalog/ModelFolderLayouts.hpp"
#include "store/DirectoryListing.hpp"

namespace zandrel {

namespace fs = std::filesystem;
using PathList = std::vector<fs::path>;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Only direct, visible entries count, and the extension test is case-sensitive like the loader's.
bool holdsSafetensors(const fs::path& folder) {
    try {
        const auto entries = contentsOfDirectoryResolvingSymlinks(folder, true);
        return std::any_of(entries.begin(), entries.end(),
                           [](const fs::path& entry) { return entry.extension() == ".safetensors"; });
    } catch (const std::exception&) {
        return false;
    }
}

// The first existing candidate satisfies the step (with the shards of an index); with none, any
// weights file in the folder does; else the expected file is reported.
void requireWeights(PathList& missing, const fs::path& folder, const std::vector<std::string>& candidates,
                    const std::string& reported) {
    const auto present = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const std::string& name) { return pathExists(folder / name); });
    if (present != candidates.end()) {
        if (present->ends_with(".index.json")) {
            const PathList shards = ModelFolderLayouts::missingShardPaths(folder / *present);
            missing.insert(missing.end(), shards.begin(), shards.end());
        }
    } else if (!holdsSafetensors(folder)) {
        missing.push_back(folder / reported);
    }
}

}  // namespace

bool ZImageTurboResources::hasMFluxWeights() const {
    const fs::path transformer = rootURL / "transformer";
    const fs::path vae = rootURL / "vae";
    if (!pathExists(transformer / "model.safetensors.index.json") &&
        !pathExists(transformer / "model.safetensors")) {
        return false;
    }
    return pathExists(vae / "model.safetensors.index.json") || pathExists(vae / "model.safetensors");
}

PathList ZImageTurboResources::validate() const {
    PathList missing =
        ModelFolderLayouts::missingFiles({"tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
                                          "tokenizer/merges.txt", "tokenizer/vocab.json"},
                                         rootURL);
    if (!hasMFluxWeights()) {
        const PathList configurations =
            ModelFolderLayouts::missingFiles({"scheduler/scheduler_config.json", "transformer/config.json",
                                              "text_encoder/config.json", "vae/config.json"},
                                             rootURL);
        missing.insert(missing.end(), configurations.begin(), configurations.end());
    }
    requireWeights(missing, rootURL / "transformer",
                   {"diffusion_pytorch_model.safetensors.index.json", "diffusion_pytorch_model.safetensors",
                    "model.safetensors.index.json", "model.safetensors"},
                   "diffusion_pytorch_model.safetensors.index.json");
    requireWeights(missing, rootURL / "text_encoder", {"model.safetensors.index.json", "model.safetensors"},
                   "model.safetensors.index.json");
    requireWeights(
        missing, rootURL / "vae",
        {"diffusion_pytorch_model.safetensors", "model.safetensors.index.json", "model.safetensors"},
        "diffusion_pytorch_model.safetensors");
    return missing;
}

}  // namespace zandrel
