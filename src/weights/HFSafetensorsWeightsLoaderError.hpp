#pragma once

#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class HFSafetensorsWeightsLoaderErrorCase {
    indexFileMissing,
    shardFileMissing,
    missingQuantizedWeight,
    notQuantizedWeights,
};

// The error of the safetensors weight loaders. Every reader of model folders raises the two
// missing-file cases for its own missing files, so that these failures read the same everywhere.
class HFSafetensorsWeightsLoaderError : public CaseError<HFSafetensorsWeightsLoaderErrorCase> {
public:
    static HFSafetensorsWeightsLoaderError indexFileMissing(const std::filesystem::path& indexPath);
    static HFSafetensorsWeightsLoaderError shardFileMissing(const std::filesystem::path& shardPath);
    static HFSafetensorsWeightsLoaderError missingQuantizedWeight(const std::string& tensorName);
    static HFSafetensorsWeightsLoaderError notQuantizedWeights();

    // The missing file; empty for the other cases.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The missing weight's name; empty for the other cases.
    const std::string& tensorName() const noexcept { return tensorName_; }

private:
    HFSafetensorsWeightsLoaderError(Case errorCase, const std::string& message, std::filesystem::path path,
                                    std::string tensorName);

    std::filesystem::path path_;
    std::string tensorName_;
};

}  // namespace zandrel
