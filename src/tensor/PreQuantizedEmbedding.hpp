#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "tensor/Embedding.hpp"
#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// An embedding table kept packed: "weight" holds one row of packed words per entry, with per-row,
// per-group "scales" and (when given) "biases". A lookup dequantizes only the rows it reads, and
// the tied output projection multiplies by the packed table directly. Frozen at construction.
class PreQuantizedEmbedding : public Embedding {
public:
    PreQuantizedEmbedding(const at::Tensor& weight, const at::Tensor& scales,
                          const std::optional<at::Tensor>& biases, std::int64_t groupSize = 64,
                          std::int64_t bits = 4, QuantizationMode mode = QuantizationMode::affine);

    // Ids of any shape → [ids shape..., dimensions], in the scales' type.
    at::Tensor forward(const at::Tensor& ids) override;

    // [..., dimensions] → [..., embeddingCount] through the quantized product.
    at::Tensor asLinear(const at::Tensor& x) override;

    // (embeddingCount, dimensions) of the dense table the codes stand for.
    std::pair<std::int64_t, std::int64_t> shape() const override;

    std::int64_t groupSize() const noexcept { return groupSize_; }
    std::int64_t bits() const noexcept { return bits_; }
    QuantizationMode mode() const noexcept { return mode_; }

    at::Tensor scales;
    // Undefined when the table has none.
    at::Tensor biases;

private:
    std::optional<at::Tensor> optionalBiases() const;

    std::int64_t groupSize_;
    std::int64_t bits_;
    QuantizationMode mode_;
};

}  // namespace zandrel
