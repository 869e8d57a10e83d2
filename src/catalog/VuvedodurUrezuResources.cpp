#include "catalog/VuvedodurUrezuResources.hpp"

#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> VuvedodurUrezuResources::validate(bool requireVision) const {
    std::vector<std::string> names = {"chat_template.jinja",
                                      "config.json",
                                      "generation_config.json",
                                      "model.safetensors.index.json",
                                      "tokenizer.json",
                                      "tokenizer_config.json",
                                      "model-00001-of-00004.safetensors",
                                      "model-00002-of-00004.safetensors",
                                      "model-00003-of-00004.safetensors",
                                      "model-00004-of-00004.safetensors"};
    if (requireVision) {
        names.push_back("optiq/optiq_vision.safetensors");
    }
    return ModelFolderLayouts::missingFilesAndIndexedShards(names, rootURL);
}

}  // namespace zandrel
