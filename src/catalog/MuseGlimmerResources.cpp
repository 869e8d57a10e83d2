#include "catalog/MuseGlimmerResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

namespace {

std::vector<std::filesystem::path> filesThenWeights(const std::vector<std::string>& files,
                                                    const std::filesystem::path& root) {
    auto missing = ModelFolderLayouts::missingFiles(files, root);
    const auto weights = ModelFolderLayouts::missingWeightPaths(root);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

}  // namespace

std::vector<std::filesystem::path> MuseGlimmerResources::validate() const {
    return filesThenWeights({"config.json", "processor_config.json", "tokenizer.json",
                             "tokenizer_config.json", "chat_template.jinja"},
                            rootURL);
}

std::vector<std::filesystem::path> MuseGlimmerResources::validateAssistant(
    const std::filesystem::path& rootURL) {
    return filesThenWeights({"config.json"}, rootURL);
}

}  // namespace zandrel
