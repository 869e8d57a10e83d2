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
};

// The error of reading safetensors files, shared by the header reader here and the loaders that
// build arrays from it, so that the same fault reads the same everywhere.
class SafetensorsStreamingLoaderError : public CaseError<SafetensorsStreamingLoaderErrorCase> {
public:
    // `key` names the tensor for the last three cases and is ignored by the others.
    SafetensorsStreamingLoaderError(Case errorCase, const std::filesystem::path& path,
                                    const std::string& key = {});

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& key() const noexcept { return key_; }

private:
    std::filesystem::path path_;
    std::string key_;
};

}  // namespace zandrel
