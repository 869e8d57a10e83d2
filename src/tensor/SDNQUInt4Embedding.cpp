#include "tensor/SDNQUInt4Embedding.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/matmul.h>
#include <ATen/ops/zeros.h>

#include <vector>

#include "tensor/SDNQUInt4Dequantizer.hpp"

namespace zandrel {

SDNQUInt4Embedding::SDNQUInt4Embedding(const at::Tensor& weight, const at::Tensor& scales,
                                       const at::Tensor& zeroPoints, std::int64_t embeddingCount,
                                       std::int64_t dimensions, std::int64_t groupSize,
                                       at::ScalarType outputDType)
    : embeddingCount_(embeddingCount),
      dimensions_(dimensions),
      groupSize_(groupSize),
      outputDType_(outputDType) {
    // One zero broadcast to the dense shape: the shape without the memory of a dense table.
    this->weight =
        register_parameter("weight", at::zeros({1, 1}, outputDType).expand({embeddingCount, dimensions}),
                           /*requires_grad=*/false);
    this->scales = register_parameter("scales", scales.detach(), /*requires_grad=*/false);
    this->zeroPoints = register_parameter("zeroPoints", zeroPoints.detach(), /*requires_grad=*/false);
    packedWeight = register_parameter("packedWeight", weight.detach(), /*requires_grad=*/false);
}

std::pair<std::int64_t, std::int64_t> SDNQUInt4Embedding::shape() const {
    return {embeddingCount_, dimensions_};
}

at::Tensor SDNQUInt4Embedding::dequantizeRows(const at::Tensor& packedRows, const at::Tensor& rowScales,
                                              const at::Tensor& rowZeroPoints, at::ScalarType type) const {
    const std::int64_t rows = packedRows.size(0);
    const std::int64_t groups = dimensions_ / groupSize_;
    const at::Tensor codes = SDNQUInt4Dequantizer::unpack(packedRows, {rows, groups, groupSize_}).to(type);
    const auto perGroup = [&](const at::Tensor& parameter) {
        return parameter.to(type).reshape({rows, groups, 1});
    };
    return perGroup(rowZeroPoints) + codes * perGroup(rowScales);
}

at::Tensor SDNQUInt4Embedding::forward(const at::Tensor& ids) {
    const at::Tensor rows = ids.flatten().to(at::kLong);
    const at::Tensor packedRows =
        packedWeight.reshape({embeddingCount_, dimensions_ / 2}).index_select(0, rows);
    const at::Tensor values = dequantizeRows(packedRows, scales.index_select(0, rows),
                                             zeroPoints.index_select(0, rows), outputDType_);
    std::vector<std::int64_t> shape(ids.sizes().begin(), ids.sizes().end());
    shape.push_back(dimensions_);
    return values.reshape(shape);
}

at::Tensor SDNQUInt4Embedding::asLinear(const at::Tensor& x) {
    const at::ScalarType type = x.scalar_type();
    if (!cachedDequantizedWeight_.defined() || cachedDequantizedWeight_.scalar_type() != type) {
        cachedDequantizedWeight_ =
            dequantizeRows(packedWeight.reshape({embeddingCount_, dimensions_ / 2}), scales, zeroPoints, type)
                .reshape({embeddingCount_, dimensions_});
    }
    const bool widen = type == at::kHalf || type == at::kBFloat16;
    const at::ScalarType product = widen ? at::kFloat : type;
    return at::matmul(x.to(product), cachedDequantizedWeight_.to(product).t()).to(type);
}

}  // namespace zandrel
