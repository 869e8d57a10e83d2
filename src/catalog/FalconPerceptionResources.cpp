#include "catalog/FalconPerceptionResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> FalconPerceptionResources::validate() const {
    auto missing = ModelFolderLayouts::missingFiles({"config.json"}, rootURL);
    for (const auto& more :
         {ModelFolderLayouts::missingWeightPaths(rootURL),
          ModelFolderLayouts::missingFiles({"tokenizer.json", "tokenizer_config.json"}, rootURL)}) {
        missing.insert(missing.end(), more.begin(), more.end());
    }
    return missing;
}

std::vector<std::string> FalconPerceptionResources::validateRoot(const std::filesystem::path& rootURL) {
    std::vector<std::string> messages;
    for (const auto& path : FalconPerceptionResources{rootURL.lexically_normal()}.validate()) {
        messages.push_back("Missing required Falcon Perception file: " + path.filename().string());
    }
    return messages;
}

}  // namespace zandrel
