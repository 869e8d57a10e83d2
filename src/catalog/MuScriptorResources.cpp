#include "catalog/MuScriptorResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> MuScriptorResources::validate() const {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors"}, rootURL);
}

}  // namespace zandrel
