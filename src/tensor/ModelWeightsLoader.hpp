#pragma once

#include <torch/nn/module.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/ZandrelModelManifest.hpp"
#include "tensor/DType.hpp"
#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// Applies the safetensors weights of one model component to a module: from a sharded index, one
// single file or a list of shard files. A checkpoint whose tensor names carry ".scales" is
// quantized and is loaded with the layout the model's manifest records; any other is applied
// densely. Dense tensors stay views of the mapped files, so loading reads no tensor data. A model
// folder is outside input: every file is opened confined to the folder that names it (the index's
// folder for its shards, the file's own folder otherwise), so a link leading out of it is refused
// (MappedFileError outsideFolder) while links within it are followed.
//
// Failures: ModelWeightsLoaderError of its own, and whatever the safetensors loaders and the
// module update raise (see HFSafetensorsWeightsLoader). Files applied before a failure stay applied.
class ModelWeightsLoader {
public:
    ModelWeightsLoader() = delete;

    struct QuantizationParams {
        std::int64_t bits = 4;
        std::int64_t groupSize = 64;
        std::optional<std::int64_t> svdResidualRank;

        // Nothing without a rank (the process switch decides), else whether the rank is above 0.
        std::optional<bool> applySVDResiduals() const;

        // Nothing without a manifest, and without a quantization record unless the manifest's
        // precision is int1, int2, int4, int6 or int8 (then invalidQuantizationMetadata). A record
        // needs bits and group size, and a rank, when given, of at least 0.
        static std::optional<QuantizationParams> fromManifest(
            const std::optional<ZandrelModelManifest>& manifest);

        bool operator==(const QuantizationParams&) const = default;
    };

    struct LoadOptions {
        // Floating tensors of dense checkpoints are cast to it; nothing keeps the stored types.
        std::optional<DType> dtype;
        VerifyUpdate verify = VerifyUpdate::all();
        TensorMapper mapper = unchangedTensor;
        // Renames tensors of quantized checkpoints only.
        HFSafetensorsWeightsLoader::KeyMapper keyMapper;
        // Required for a quantized checkpoint.
        std::optional<QuantizationParams> quantization;
        // Hears of each shard of an index.
        HFSafetensorsWeightsLoader::ProgressHandler progressHandler;
    };

    // Applies the index when it exists (the single file is then not looked at), else the single
    // file, else fails with weightsNotFound naming both.
    static void applyHFSafetensors(const std::filesystem::path& indexPath,
                                   const std::filesystem::path& singlePath, torch::nn::Module& module,
                                   const LoadOptions& options);

    // The files of `folder` (reached through links; hidden files skipped) whose extension is
    // exactly "safetensors", sorted by name as strings. Filesystem errors pass through. Links among
    // them are listed as they are; applying them follows a link only within the folder.
    static std::vector<std::filesystem::path> safetensorsShards(const std::filesystem::path& folder);

    // Applies a list of files, quantized or dense as the first file's names say; an empty list
    // fails with noSafetensorsShards. Quantized files are merged into one table (a name met again
    // replaces the earlier tensor); dense ones are applied one update per file, in list order.
    static void applySafetensorsShards(const std::vector<std::filesystem::path>& files,
                                       torch::nn::Module& module, const LoadOptions& options);

    // Whether the index at `indexPath` names some tensor ending in ".scales"; false when it is
    // missing, unreadable or no index.
    static bool isQuantizedIndex(const std::filesystem::path& indexPath);

    // Casts, maps and applies `arrays` in one update (none when nothing maps to a pair).
    static void applyNonQuantizedWeightsFromArrays(const TensorMap& arrays, torch::nn::Module& module,
                                                   std::optional<DType> dtype, VerifyUpdate verify,
                                                   const TensorMapper& mapper);
};

}  // namespace zandrel
