#include "tensor/ModelWeightsLoaderError.hpp"

#include <utility>

namespace zandrel {

ModelWeightsLoaderError::ModelWeightsLoaderError(Case errorCase, const std::string& message,
                                                 std::filesystem::path path, std::filesystem::path secondPath,
                                                 std::string detail)
    : CaseError(errorCase, message),
      path_(std::move(path)),
      secondPath_(std::move(secondPath)),
      detail_(std::move(detail)) {}

ModelWeightsLoaderError ModelWeightsLoaderError::weightsNotFound(const std::filesystem::path& indexPath,
                                                                 const std::filesystem::path& singlePath) {
    return {Case::weightsNotFound,
            "No weights found at " + indexPath.string() + " or " + singlePath.string(),
            indexPath,
            singlePath,
            {}};
}

ModelWeightsLoaderError ModelWeightsLoaderError::noSafetensorsShards(const std::filesystem::path& folder) {
    return {
        Case::noSafetensorsShards, "No safetensors shard files found in " + folder.string(), folder, {}, {}};
}

ModelWeightsLoaderError ModelWeightsLoaderError::invalidQuantizationMetadata(const std::string& detail) {
    return {Case::invalidQuantizationMetadata, "Invalid quantization metadata: " + detail, {}, {}, detail};
}

}  // namespace zandrel
