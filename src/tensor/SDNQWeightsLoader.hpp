#pragma once

#include <torch/nn/module.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tensor/DType.hpp"
#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// Loads checkpoints in the SDNQ 4-bit layout without expanding them: a layer at path P with
// P.scale and P.zero_point stored (and its packed codes in P.weight, P.bias optional) becomes an
// SDNQUInt4Linear or SDNQUInt4Embedding in place of its Linear or Embedding, a Conv2d gets its
// kernel dequantized at once, and every other tensor loads as a plain parameter.
//
// Failures: SDNQWeightsLoaderError (missingWeight, unsupportedModule, notSDNQWeights, invalidLayer),
// HFSafetensorsWeightsLoaderError for a missing index or shard, the readers' errors and ModuleError
// from installing a replacement. Nothing is changed when a layer fails its checks; the walk over
// shards keeps the shards applied before a failing one.
class SDNQWeightsLoader {
public:
    SDNQWeightsLoader() = delete;

    using KeyMapper = std::function<std::string(const std::string& name)>;

    // One safetensors file. Without SDNQ tensors it loads as plain weights when allowPlainUpdates is
    // set and fails with notSDNQWeights otherwise.
    static void applyWeights(const std::filesystem::path& path, torch::nn::Module& model,
                             std::optional<DType> dtype = std::nullopt, const KeyMapper& keyMapper = {},
                             bool allowPlainUpdates = false, const TensorMapper& mapper = unchangedTensor);

    // Each shard of an index, judged on its own (a shard without SDNQ tensors loads as plain
    // weights), in the index's order; `progress` hears of each applied shard.
    static void applyShardedWeights(const std::filesystem::path& indexPath, torch::nn::Module& model,
                                    std::optional<DType> dtype = std::nullopt,
                                    const KeyMapper& keyMapper = {},
                                    const TensorMapper& mapper = unchangedTensor,
                                    const HFSafetensorsWeightsLoader::ProgressHandler& progress = {});

    // The same for tensors already read. `dtype` converts floating tensors (biases, plain tensors)
    // and is the type of the looked-up embedding rows (bfloat16 when absent).
    static void applyWeightsFromArrays(const TensorMap& arrays, torch::nn::Module& model,
                                       std::optional<DType> dtype = std::nullopt,
                                       const KeyMapper& keyMapper = {}, bool allowPlainUpdates = false,
                                       const TensorMapper& mapper = unchangedTensor);

    // Whether some name ends in ".scale" and some name ends in ".zero_point" (not necessarily of
    // the same layer).
    static bool isSDNQQuantized(const TensorMap& arrays);
};

}  // namespace zandrel
