#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tensor/Linear.hpp"
#include "tensor/QuantizationConfig.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// What a network's constructor asks for each projection, so that the network is born in the shape
// of its stored weights: a quantized layer made directly from the packed tensors of a pre-quantized
// folder (never a dense weight first), or a plain layer. Tensors of the layer at path P are
// P.weight, P.scales, P.biases and P.bias. The factory never changes its tensors and never fails.
struct DenseLayerFactory {
    TensorMap arrays;
    // Absent for a full-precision folder.
    std::optional<QuantizationConfig> quantConfig;

    // No tensors and no configuration: every layer is a fresh plain one.
    static const DenseLayerFactory& standard();

    // Whether both P.scales and P.biases are present.
    bool isQuantized(std::string_view path) const;

    // With P.weight, P.scales, P.biases and a configuration: a PortableQuantizedLinear of those
    // tensors (affine mode, the configuration's group size and bits, P.bias when `bias` is set and
    // stored), whatever dimensions are asked for. Otherwise a plain Linear of the asked dimensions
    // that takes P.weight (and P.bias when `bias` is set) when stored, without a shape check: the
    // caller's verifying update reports a mismatch.
    std::shared_ptr<Linear> makeDenseLayer(const std::string& path, std::int64_t inputDim,
                                           std::int64_t outputDim, bool bias) const;

    // The layers P.0 (inputDim → hiddenDim) and P.1 (hiddenDim → outputDim).
    std::pair<std::shared_ptr<Linear>, std::shared_ptr<Linear>> makeDenseLayerPair(const std::string& path,
                                                                                   std::int64_t inputDim,
                                                                                   std::int64_t hiddenDim,
                                                                                   std::int64_t outputDim,
                                                                                   bool bias) const;

private:
    const at::Tensor* find(const std::string& name) const;
};

}  // namespace zandrel
