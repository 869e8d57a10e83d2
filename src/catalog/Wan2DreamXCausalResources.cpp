#include "catalog/Wan2DreamXCausalResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> Wan2DreamXCausalResources::validate() const {
    return ModelFolderLayouts::missingFiles({"model.safetensors"}, rootURL);
}

}  // namespace zandrel
