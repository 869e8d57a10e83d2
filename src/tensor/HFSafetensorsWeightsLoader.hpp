#pragma once

#include <ATen/core/Tensor.h>
#include <torch/nn/module.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "tensor/DType.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizationMode.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// How checkpoint tensors reach a network: dense loading of one safetensors file or of the shards
// of an index (optionally casting floating tensors, with a mapper that renames, splits or drops
// tensors), and quantized loading, which replaces every linear and embedding layer stored in the
// affine packed layout (P.weight, P.scales, optional P.biases, P.bias, P.svd_down, P.svd_up) by a
// quantized layer built from those very tensors, then loads the rest densely. Tensors view the
// mapped files; nothing is copied unless a cast is asked for or a tensor is misaligned.
//
// Failures: HFSafetensorsWeightsLoaderError (missing files, a quantized layer without weight, a
// table that is not quantized), SafetensorsStreamingLoaderError and MappedFileError from reading
// files, OutsideFileError and JsonDecodingError from an index, ModuleError from the module update
// (names are matched against the module first, see updateFlat). A failing shard or update leaves
// what was applied before it in place.
class HFSafetensorsWeightsLoader {
public:
    HFSafetensorsWeightsLoader() = delete;

    struct ShardProgress {
        // Position in the index's sorted shard list, from 0.
        std::int64_t shardIndex = 0;
        std::int64_t shardCount = 0;
        // As written in the index.
        std::string shardFilename;

        bool operator==(const ShardProgress&) const = default;
    };
    using ProgressHandler = std::function<void(const ShardProgress&)>;

    using KeyMapper = std::function<std::string(const std::string& name)>;

    struct QuantizedLayerChoice {
        std::int64_t groupSize = 64;
        std::int64_t bits = 4;
        QuantizationMode mode = QuantizationMode::affine;
    };
    // Chooses the layout of one quantized layer from its path, the module it replaces, its stored
    // weight, scales and biases (when stored) and the group size and bits inferred so far.
    using QuantizedModuleResolver = std::function<QuantizedLayerChoice(
        const std::string& path, const torch::nn::Module& module, const at::Tensor& weight,
        const at::Tensor& scales, const std::optional<at::Tensor>& biases, std::int64_t groupSize,
        std::int64_t bits)>;

    struct QuantizedOptions {
        // Used for a layer whose stored shapes do not tell them.
        std::int64_t groupSize = 64;
        std::int64_t bits = 4;
        // Whether stored low-rank residuals are applied; nothing defers to the process switch.
        std::optional<bool> applySVDResiduals;
        QuantizedModuleResolver quantizedModuleResolver;
        // Renames every tensor before anything else looks at it.
        KeyMapper keyMapper;
        // For the tensors that remain once the quantized layers have taken theirs.
        TensorMapper mapper = unchangedTensor;
    };

    // The process-wide switches, read from the environment once on first use.
    struct Switches {
        // "ZANDREL_SVD_RESIDUAL", an on/off switch, off by default.
        bool residualEnabled = false;
        // "ZANDREL_SVD_RESIDUAL_DEBUG": report the number of layers given residuals on standard error.
        bool residualDebug = false;
        // "ZANDREL_VERIFY_UNUSED_KEYS": on only for "1", "true" or "yes" in any case, untrimmed; makes
        // the dense update of quantized loading refuse tensors no parameter takes.
        bool verifyUnusedKeys = false;

        static Switches read(const EnvironmentMap& environment);
        bool operator==(const Switches&) const = default;
    };
    static const Switches& switches();

    // Applies one safetensors file: every tensor, cast by castIfNeeded, goes through `mapper`, and
    // the pairs are applied in one update with `verify`. A file whose tensors all map to nothing
    // leaves the module untouched.
    static void applyWeights(const std::filesystem::path& path, torch::nn::Module& module,
                             std::optional<DType> dtype = std::nullopt,
                             VerifyUpdate verify = VerifyUpdate::all(),
                             const TensorMapper& mapper = unchangedTensor);

    // The same for each shard of an index in sorted order, one update per shard, taking from each
    // shard only the tensors the index assigns to it; `progress` hears of each applied shard. A
    // shard is opened confined to the index's folder, so no link can lead the walk out of it.
    static void applyShardedWeights(const std::filesystem::path& indexPath, torch::nn::Module& module,
                                    std::optional<DType> dtype = std::nullopt,
                                    VerifyUpdate verify = VerifyUpdate::all(),
                                    const TensorMapper& mapper = unchangedTensor,
                                    const ProgressHandler& progress = {});

    // Every tensor the index assigns to a shard and that shard holds, uncast, in one table;
    // `progress` hears of each shard once it is read. A tensor the index lists but its shard lacks
    // is simply absent.
    static TensorMap loadShardedArrays(const std::filesystem::path& indexPath,
                                       const ProgressHandler& progress = {});

    // Quantized loading of all shards of an index, held in one table (applyQuantizedWeightsFromArrays).
    static void applyQuantizedWeights(const std::filesystem::path& indexPath, torch::nn::Module& module,
                                      const QuantizedOptions& options, const ProgressHandler& progress = {});

    // Quantized loading of tensors the caller has read. Every linear leaf at path P with P.scales
    // stored becomes a quantized layer (with a low-rank residual when asked for and both factors are
    // stored), every embedding leaf a pre-quantized embedding; bits and group size are inferred from
    // the stored shapes where they fit (bits 2 to 8). Then the remaining tensors go through the
    // mapper into one update, which refuses unknown names only when the switch asks for it.
    static void applyQuantizedWeightsFromArrays(TensorMap arrays, torch::nn::Module& module,
                                                const QuantizedOptions& options);

    // `tensor` converted to `dtype` when one is given, the tensor is floating and of another type;
    // integer and boolean tensors (packed codes, indices, masks) are never converted.
    static at::Tensor castIfNeeded(const at::Tensor& tensor, std::optional<DType> dtype);

    // Whether some name ends in ".scales".
    static bool isQuantized(const TensorMap& arrays);

    // A 4-D convolution kernel (out, in, height, width) as a contiguous (out, height, width, in);
    // tensors of other ranks unchanged.
    static at::Tensor convWeightOIHWToOHWI(const at::Tensor& tensor);
};

}  // namespace zandrel
