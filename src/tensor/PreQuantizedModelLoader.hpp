#pragma once

#include <torch/nn/module.h>

#include "tensor/QuantizationConfig.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// Turns an already built network into the shape of a pre-quantized folder's tensors.
class PreQuantizedModelLoader {
public:
    PreQuantizedModelLoader() = delete;

    // Every leaf at path P with P.weight and P.scales stored (P.biases optional) is replaced: an
    // Embedding by a PreQuantizedEmbedding, a Linear by a frozen PortableQuantizedLinear (with
    // P.bias when stored), both affine with the configuration's group size and bits. Other leaves
    // stay. The stored tensors become the new layers' contents; loading the rest is the caller's
    // next update. Raises ModuleError when a parent refuses a replacement.
    static void applyQuantizedLeafModules(const TensorMap& arrays, const QuantizationConfig& quantConfig,
                                          torch::nn::Module& module);
};

}  // namespace zandrel
