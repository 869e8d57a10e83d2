#include "catalog/SheetSage2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> SheetSage2Resources::validate() const {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors", "LICENSE",
                                             "mert2/config.json", "mert2/model.safetensors", "mert2/LICENSE"},
                                            rootURL);
}

}  // namespace zandrel
