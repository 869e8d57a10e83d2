#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {

namespace {

std::string describe(SafetensorsStreamingLoaderError::Case errorCase, const std::string& path,
                     const std::string& key) {
    using Case = SafetensorsStreamingLoaderError::Case;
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
        case Case::missingTensorPair:
            break;
    }
    return "Missing safetensors pair for key '" + key + "' in " + path;
}

bool carriesKey(SafetensorsStreamingLoaderError::Case errorCase) {
    using Case = SafetensorsStreamingLoaderError::Case;
    return errorCase == Case::malformedTensorMetadata || errorCase == Case::invalidTensorDataRange ||
           errorCase == Case::missingTensorPair;
}

}  // namespace

SafetensorsStreamingLoaderError::SafetensorsStreamingLoaderError(Case errorCase,
                                                                 const std::filesystem::path& path,
                                                                 const std::string& key)
    : CaseError(errorCase, describe(errorCase, path.string(), key)),
      path_(path),
      key_(carriesKey(errorCase) ? key : std::string()) {}

}  // namespace zandrel
