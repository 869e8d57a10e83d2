#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tensor/Linear.hpp"
#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeFFN.hpp"
#include "tensor/M5NativeSmallProjection.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/QuantizedVerificationBackend.hpp"

namespace zandrel {

// Several quantized projections of one input (query, key and value; gate and up) stacked into one
// quantized layer, so one product replaces several. Immutable once built; its owner checks it with
// matches() before each use and fuses again when the sources were replaced or re-configured.
class FusedQuantizedProjection {
public:
    // The fused projection of `layers` (nullptr entries are absent), or nullptr when they do not
    // qualify: at least two entries, each exactly a QuantizedLinear or a PortableQuantizedLinear with
    // no additive bias, one verification back end, and one group size, bit width, mode, packed width,
    // packed element type, scales width and presence of per-group biases.
    static std::unique_ptr<FusedQuantizedProjection> fuse(const std::vector<Linear*>& layers);

    // Exactly the layers this was built from, in order, each still with the recorded back end.
    bool matches(const std::vector<Linear*>& layers) const;

    // The sources' outputs concatenated on the last axis.
    at::Tensor callFused(const at::Tensor& x);
    // One output per source, in source order.
    std::vector<at::Tensor> callSplit(const at::Tensor& x);

    // The fused layer packed for the native projections (under the "m5Matrix" back end), or nothing
    // when it does not qualify; the packers' errors pass through.
    std::optional<M5NativeFFN::Projection> nativeWeights(M5NativeDevice& device);
    std::optional<M5NativeSmallProjection::Weights> nativeSerialWeights(M5NativeDevice& device) const;

    PortableQuantizedLinear& projection() noexcept { return *projection_; }
    const std::vector<std::int64_t>& splitIndices() const noexcept { return splitIndices_; }
    const std::vector<const Linear*>& sourceIDs() const noexcept { return sourceIDs_; }
    QuantizedVerificationBackend sourceBackend() const noexcept { return sourceBackend_; }

private:
    FusedQuantizedProjection(std::unique_ptr<PortableQuantizedLinear> projection,
                             std::vector<std::int64_t> splitIndices, std::vector<const Linear*> sourceIDs,
                             QuantizedVerificationBackend sourceBackend);

    std::unique_ptr<PortableQuantizedLinear> projection_;
    std::vector<std::int64_t> splitIndices_;
    std::vector<const Linear*> sourceIDs_;
    QuantizedVerificationBackend sourceBackend_;
};

}  // namespace zandrel
