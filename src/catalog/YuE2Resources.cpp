#include "catalog/YuE2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> YuE2Resources::validate() const {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors", "qwen.tiktoken", "LICENSE",
                                             "vae/config.json", "vae/model.safetensors", "vae/LICENSE"},
                                            rootURL);
}

}  // namespace zandrel
