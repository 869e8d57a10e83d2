#include "weights/HFSafetensorsWeightsLoaderError.hpp"

#include <utility>

namespace zandrel {

HFSafetensorsWeightsLoaderError::HFSafetensorsWeightsLoaderError(Case errorCase, const std::string& message,
                                                                 std::filesystem::path path,
                                                                 std::string tensorName)
    : CaseError(errorCase, message), path_(std::move(path)), tensorName_(std::move(tensorName)) {}

HFSafetensorsWeightsLoaderError HFSafetensorsWeightsLoaderError::indexFileMissing(
    const std::filesystem::path& indexPath) {
    return {Case::indexFileMissing, "Safetensors index file not found: " + indexPath.string(), indexPath, {}};
}

HFSafetensorsWeightsLoaderError HFSafetensorsWeightsLoaderError::shardFileMissing(
    const std::filesystem::path& shardPath) {
    return {Case::shardFileMissing, "Safetensors shard file not found: " + shardPath.string(), shardPath, {}};
}

HFSafetensorsWeightsLoaderError HFSafetensorsWeightsLoaderError::missingQuantizedWeight(
    const std::string& tensorName) {
    return {Case::missingQuantizedWeight, "Missing quantized weight for key: " + tensorName, {}, tensorName};
}

HFSafetensorsWeightsLoaderError HFSafetensorsWeightsLoaderError::notQuantizedWeights() {
    return {Case::notQuantizedWeights,
            "Expected quantized weights but none found (missing .scales keys)",
            {},
            {}};
}

}  // namespace zandrel
