#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstdint>
#include <utility>

#include "tensor/Embedding.hpp"

namespace zandrel {

// An embedding table stored in the SDNQ 4-bit layout: "packedWeight" holds the codes of the
// [embeddingCount, dimensions] table (two per byte, row-major), "scales" and "zeroPoints" one value
// per group of groupSize values of a row ([embeddingCount, groups, 1]). A lookup dequantizes only
// the rows it reads; the tied output projection dequantizes the whole table once per type and
// keeps it. The inherited "weight" is one zero broadcast to the dense table's shape, never read:
// it only gives the module the shape of its dense counterpart. Built as stored, without checks (the loader
// checks before it builds one).
class SDNQUInt4Embedding : public Embedding {
public:
    SDNQUInt4Embedding(const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& zeroPoints,
                       std::int64_t embeddingCount, std::int64_t dimensions, std::int64_t groupSize,
                       at::ScalarType outputDType);

    // Ids of any shape → [ids shape..., dimensions] in the output type.
    at::Tensor forward(const at::Tensor& ids) override;

    // [..., dimensions] → [..., embeddingCount], in x's type.
    at::Tensor asLinear(const at::Tensor& x) override;

    std::pair<std::int64_t, std::int64_t> shape() const override;

    std::int64_t groupSize() const noexcept { return groupSize_; }
    at::ScalarType outputDType() const noexcept { return outputDType_; }

    at::Tensor scales;
    at::Tensor zeroPoints;
    at::Tensor packedWeight;

private:
    // The codes of `rows` packed rows as [rows..., groups, groupSize], in `type`, scaled and offset
    // by the matching rows of scales and zero points.
    at::Tensor dequantizeRows(const at::Tensor& packedRows, const at::Tensor& rowScales,
                              const at::Tensor& rowZeroPoints, at::ScalarType type) const;

    std::int64_t embeddingCount_;
    std::int64_t dimensions_;
    std::int64_t groupSize_;
    at::ScalarType outputDType_;
    at::Tensor cachedDequantizedWeight_;
};

}  // namespace zandrel
