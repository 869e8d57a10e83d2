#include "catalog/EmbeddingGemma2CoreMLCatalog.hpp"

#include <string>

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> EmbeddingGemma2CoreMLCatalog::missingFiles(
    const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const char* package : {"EmbeddingGemma2Text.mlpackage", "EmbeddingGemma2Vision.mlpackage",
                                "EmbeddingGemma2Audio.mlpackage"}) {
        for (const char* file : {"Manifest.json", "Data/com.apple.CoreML/model.mlmodel",
                                 "Data/com.apple.CoreML/weights/weight.bin"}) {
            names.push_back(std::string(package) + "/" + file);
        }
    }
    names.insert(names.end(),
                 {"config.json", "tokenizer.json", "embeddings.bf16", "position_embeddings.f16"});
    return ModelFolderLayouts::missingFiles(names, root);
}

}  // namespace zandrel
