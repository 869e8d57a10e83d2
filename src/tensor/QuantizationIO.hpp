#pragma once

#include <torch/nn/module.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "tensor/TensorMap.hpp"

namespace zandrel {

// The export side of the quantized formats, used in this order: capture the dense weights of a
// full-precision network, quantize the network (its projections become QuantizedLinear layers),
// compute low-rank corrections of the quantization error, save the network with the corrections.
class QuantizationIO {
public:
    QuantizationIO() = delete;

    // The weight of every Linear leaf (quantized ones included) by module path. The tensors are
    // views that keep their values when the network's parameters are later replaced.
    static TensorMap captureLinearWeights(const torch::nn::Module& module);

    // For each affine QuantizedLinear leaf at path P (in leaf order) whose path ends with one of
    // `targetSuffixes` (any path when empty) and whose captured dense weight is 2-D: the rank-k
    // factors of the singular value decomposition of (dense − dequantized), as P.svd_up
    // ([out, k], columns scaled by their singular values) and P.svd_down ([k, in]), float32, with k
    // at most `rank`. Stops after `maxLayers` corrected layers when it is positive; rank ≤ 0 gives
    // nothing and prints nothing. Progress lines go to `progress`, every tenth layer and once at
    // the end, tagged with `label`.
    static TensorMap computeSVDResiduals(const torch::nn::Module& module, const TensorMap& originalWeights,
                                         std::int64_t rank, const std::vector<std::string>& targetSuffixes,
                                         std::int64_t maxLayers, const std::string& label,
                                         std::ostream& progress = std::cout);

    // Saves every parameter of the network under its dotted path (quantized layers' packed words as
    // U32, with their scales and biases, and a ResidualQuantizedLinear's factors as P.svd_up and
    // P.svd_down when it has them), then `extraArrays` under their own names, replacing
    // parameters of the same name, as one safetensors file without metadata. Raises
    // std::invalid_argument for a tensor of a type the format cannot hold and
    // std::filesystem::filesystem_error when the file cannot be written.
    static void saveQuantizedModule(const torch::nn::Module& module, const std::filesystem::path& path,
                                    const TensorMap& extraArrays = {});
};

}  // namespace zandrel
