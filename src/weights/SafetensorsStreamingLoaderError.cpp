#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {

namespace {

using Case = SafetensorsStreamingLoaderError::Case;

std::string describe(Case errorCase, const std::string& path, const std::string& key) {
    switch (errorCase) {
        case Case::fileTooSmall:
            return "Invalid safetensors file (too small): " + path;
        case Case::truncatedHeader:
            return "Invalid safetensors file (header truncated): " + path;
        case Case::invalidHeader:
            return "Invalid safetensors header JSON: " + path;
        case Case::malformedTensorMetadata:
            return "Malformed tensor metadata for key '" + key + "' in " + path;
        case Case::invalidTensorDataRange:
            return "Invalid tensor data range for key '" + key + "' in " + path;
        case Case::headerTooLarge:
            return "Invalid safetensors file (header too large): " + path;
        case Case::overlappingTensorData:
            return "Overlapping tensor data for key '" + key + "' in " + path;
        case Case::unclaimedTensorData:
            return key.empty() ? "Unclaimed tensor data at the end of " + path
                               : "Unclaimed tensor data before key '" + key + "' in " + path;
        case Case::unsupportedDataType:
            return "Unsupported dtype for key '" + key + "' in " + path;
        case Case::missingTensorPair:
            break;
    }
    return "Missing safetensors pair for key '" + key + "' in " + path;
}

bool carriesKey(Case errorCase) {
    switch (errorCase) {
        case Case::fileTooSmall:
        case Case::truncatedHeader:
        case Case::invalidHeader:
        case Case::headerTooLarge:
            return false;
        case Case::malformedTensorMetadata:
        case Case::invalidTensorDataRange:
        case Case::missingTensorPair:
        case Case::overlappingTensorData:
        case Case::unclaimedTensorData:
        case Case::unsupportedDataType:
            break;
    }
    return true;
}

}  // namespace

SafetensorsStreamingLoaderError::SafetensorsStreamingLoaderError(Case errorCase,
                                                                 const std::filesystem::path& path,
                                                                 const std::string& key)
    : SafetensorsStreamingLoaderError(errorCase, describe(errorCase, path.string(), key), path, key) {}

SafetensorsStreamingLoaderError::SafetensorsStreamingLoaderError(Case errorCase, const std::string& message,
                                                                 const std::filesystem::path& path,
                                                                 const std::string& key)
    : CaseError(errorCase, message), path_(path), key_(carriesKey(errorCase) ? key : std::string()) {}

SafetensorsStreamingLoaderError SafetensorsStreamingLoaderError::unsupportedDataType(
    const std::filesystem::path& path, const std::string& key, const std::string& dtypeName) {
    return {Case::unsupportedDataType,
            "Unsupported dtype '" + dtypeName + "' for key '" + key + "' in " + path.string(), path, key};
}

}  // namespace zandrel
