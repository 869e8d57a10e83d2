#pragma once

#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class SafetensorsStreamingLoaderErrorCase {
    fileTooSmall,
    truncatedHeader,
    invalidHeader,
    malformedTensorMetadata,
    invalidTensorDataRange,
    missingTensorPair,
    // A header longer than the format allows (100,000,000 bytes).
    headerTooLarge,
    // A tensor's bytes are also another tensor's.
    overlappingTensorData,
    // Bytes of the data section that no tensor claims: before the tensor named by the key, or,
    // with no key, after the last one.
    unclaimedTensorData,
    // A tensor whose "dtype" is none the program reads as an array.
    unsupportedDataType,
};

// The error of reading safetensors files, shared by the header reader here and the loaders that
// build arrays from it, so that the same fault reads the same everywhere.
class SafetensorsStreamingLoaderError : public CaseError<SafetensorsStreamingLoaderErrorCase> {
public:
    // `key` names the tensor for the cases about one tensor and is ignored by the others; an
    // unsupportedDataType error is made by the function below.
    SafetensorsStreamingLoaderError(Case errorCase, const std::filesystem::path& path,
                                    const std::string& key = {});

    static SafetensorsStreamingLoaderError unsupportedDataType(const std::filesystem::path& path,
                                                               const std::string& key,
                                                               const std::string& dtypeName);

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& key() const noexcept { return key_; }

private:
    SafetensorsStreamingLoaderError(Case errorCase, const std::string& message,
                                    const std::filesystem::path& path, const std::string& key);

    std::filesystem::path path_;
    std::string key_;
};

}  // namespace zandrel
