#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of an EmbeddingGemma 2 Core ML bundle: three compiled packages and the shared tables.
struct EmbeddingGemma2CoreMLCatalog {
    // The absent required files in check order, empty when complete; never throws.
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root);
};

}  // namespace zandrel
