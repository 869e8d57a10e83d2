#include "catalog/LFM2Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace fs = std::filesystem;

LFM2Resources::PathList LFM2Resources::validate(bool requireVisionProcessor) const {
    PathList missing = ModelFolderLayouts::missingHFTextRootPaths(rootURL);
    if (requireVisionProcessor) {
        const PathList processor = ModelFolderLayouts::missingFiles({"processor_config.json"}, rootURL);
        missing.insert(missing.end(), processor.begin(), processor.end());
    }
    return missing;
}

fs::path LFM2Resources::normalizedRootURL(const fs::path& folder) {
    return ModelFolderLayouts::checkpointFolder(folder);
}

LFM2Resources::PathList LFM2Resources::missingRIzoriFiles(const fs::path& rootURL) {
    return ModelFolderLayouts::missingFiles({"config.json", "model.safetensors"}, rootURL);
}

}  // namespace zandrel
