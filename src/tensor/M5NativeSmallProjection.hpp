#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tensor/M5NativeArrayBuffer.hpp"
#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeEncoder.hpp"
#include "tensor/M5NativeHazards.hpp"
#include "tensor/QuantizedLinear.hpp"

namespace zandrel {

// The "serial" native 4-bit projection of 1 to 16 rows: weights as loaded, summed in the order of the
// framework's quantized matrix-vector product, so its results can stand in for that product's. The
// kernel bodies are not part of this build; the set-up, dispatches, hazard ranges and the exact
// summation order (serialProduct) are.
class M5NativeSmallProjection {
public:
    struct Weights {
        // uint32 [n, k/8], bfloat16 [n, k/64] twice.
        M5NativeArrayBuffer codes;
        M5NativeArrayBuffer scales;
        M5NativeArrayBuffer biases;
        std::int64_t inputSize = 0;
        std::int64_t outputSize = 0;

        // Throws M5NativeError incompatibleWeights unless weight is uint32 [n, k/8] with k a multiple
        // of 512 and n of 8, and scales and biases are bfloat16 [n, k/64]; a refused view throws
        // bufferView.
        static Weights make(const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
                            M5NativeDevice& device);
    };

    // Preconditions (std::invalid_argument): inputSize a positive multiple of 512, simdgroups 2 or 4,
    // outputSize a positive multiple of 4 × simdgroups, and at least 512 outputs for precomputed bias
    // sums, whose buffer failing throws M5NativeError allocation.
    M5NativeSmallProjection(M5NativeDevice& device, std::int64_t inputSize, std::int64_t outputSize,
                            std::int64_t simdgroups = 2, bool precomputeBiasSums = false);

    std::int64_t inputSize() const noexcept { return inputSize_; }
    std::int64_t outputSize() const noexcept { return outputSize_; }
    // Input rows per threadgroup: 2 below 512 outputs, else 4.
    std::int64_t rowsPerGroup() const noexcept { return rowsPerGroup_; }
    std::int64_t simdgroups() const noexcept { return simdgroups_; }
    const std::string& function() const noexcept { return function_; }
    static constexpr const char* biasSumsFunction = "pelio_native_qmv_bias_sums";
    // inputSize × 4 bytes of per-16-input sums in the row-quad layout, or nullptr.
    const std::shared_ptr<M5NativeBuffer>& biasSumsBuffer() const noexcept { return biasSums_; }

    // Rows are computed up to the next multiple of rowsPerGroup, so both buffers must hold those.
    // `sumsPrepared` says the caller already wrote the bias sums; `outputColumns` limits the outputs
    // computed per row to a prefix.
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& output,
                const Weights& weights, std::int64_t rows, std::int64_t inputOffset = 0,
                std::int64_t outputOffset = 0, bool sumsPrepared = false,
                std::optional<std::int64_t> outputColumns = std::nullopt,
                M5NativeHazards* hazards = nullptr) const;

    // x · Wᵀ as float32 [rows, n] summed as the serial kernel does: per 512-input block lane l takes
    // inputs 16l..16l+15 in four steps of four, adds scale × partial + sum × bias of their group to
    // its total, and the 32 lane totals are added last. x is bfloat16 [rows, k].
    static at::Tensor serialProduct(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                    const at::Tensor& biases);

    // Sums of 16 consecutive values per row, each as four steps of (v0 + v1 + v2 + v3), in the row-quad
    // layout: float32 [rows rounded up to 4 / 4, k/16, 4], element [q, c, j] for row 4q + j.
    static at::Tensor rowQuadSums(const at::Tensor& values);

private:
    std::int64_t inputSize_;
    std::int64_t outputSize_;
    std::int64_t rowsPerGroup_;
    std::int64_t simdgroups_;
    std::string function_;
    std::shared_ptr<M5NativeBuffer> biasSums_;
};

// `linear`'s loaded weights as the small projection's views, or nothing when it does not qualify.
std::optional<M5NativeSmallProjection::Weights> nativeSmallProjectionWeights(const QuantizedLinear& linear,
                                                                             M5NativeDevice& device);

}  // namespace zandrel
