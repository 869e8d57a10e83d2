#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// The files of the three Nemotron Image layouts: the released 32-shard checkpoint, the quantized
// export (one file per network module) and the community pack (one file per layer).
struct NemotronImageResources {
    // The absent required files in list order, empty when complete; never throws. A file counts
    // only as a regular file, not a folder of that name. The quantized ids hold the export when
    // "backbone.embeddings.safetensors" is there and the community pack otherwise; every other id
    // the released checkpoint, with every shard its index names.
    static std::vector<std::filesystem::path> missingFiles(const std::string& modelID,
                                                           const std::filesystem::path& root);

    // The absent files of a quantized folder, whatever id it is installed as: the export when
    // "backbone.embeddings.safetensors" is there, the community pack otherwise.
    static std::vector<std::filesystem::path> missingQuantizedFiles(const std::filesystem::path& root);

    // The files of a community pack, in the order its download lists them.
    static std::vector<std::string> communityPackFiles();

    enum class CheckpointErrorCase { unsupportedExpertRecipe };

    class CheckpointError : public CaseError<CheckpointErrorCase> {
    public:
        using CaseError::CaseError;
    };

    // The bit width of the routed experts a manifest declares; none for a BF16 checkpoint (no
    // manifest, or precision bf16 without quantization). Raises CheckpointError for any recipe
    // other than group-64 affine experts at 4, 6 or 8 bits ("nemotron-image-e6d8-affine-v1" only
    // at 6).
    static std::optional<int> expertBits(const std::optional<ZandrelModelManifest>& manifest);
};

}  // namespace zandrel
