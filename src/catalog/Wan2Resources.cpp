#include "catalog/Wan2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> Wan2Resources::validate() const {
    return ModelFolderLayouts::missingFiles(
        {"config.json", "model.safetensors", "t5_encoder.safetensors", "tokenizer.json", "vae.safetensors"},
        rootURL);
}

}  // namespace zandrel
