#pragma once

#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class ModelWeightsLoaderErrorCase {
    weightsNotFound,
    noSafetensorsShards,
    invalidQuantizationMetadata,
};

// The failures of the model weights loader of its own; what the safetensors loaders raise passes
// through unchanged.
class ModelWeightsLoaderError : public CaseError<ModelWeightsLoaderErrorCase> {
public:
    static ModelWeightsLoaderError weightsNotFound(const std::filesystem::path& indexPath,
                                                   const std::filesystem::path& singlePath);
    static ModelWeightsLoaderError noSafetensorsShards(const std::filesystem::path& folder);
    static ModelWeightsLoaderError invalidQuantizationMetadata(const std::string& detail);

    // The index path of weightsNotFound, the folder of noSafetensorsShards.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The single-file path of weightsNotFound.
    const std::filesystem::path& secondPath() const noexcept { return secondPath_; }
    // What invalidQuantizationMetadata found wrong.
    const std::string& detail() const noexcept { return detail_; }

private:
    ModelWeightsLoaderError(Case errorCase, const std::string& message, std::filesystem::path path,
                            std::filesystem::path secondPath, std::string detail);

    std::filesystem::path path_;
    std::filesystem::path secondPath_;
    std::string detail_;
};

}  // namespace zandrel
