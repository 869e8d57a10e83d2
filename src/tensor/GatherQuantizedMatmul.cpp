#include "tensor/GatherQuantizedMatmul.hpp"

#include <ATen/ExpandUtils.h>
#include <ATen/ops/arange.h>
#include <ATen/ops/empty.h>
#include <ATen/ops/matmul.h>
#include <ATen/ops/tensor.h>
#include <c10/core/ScalarType.h>
#include <c10/util/StringUtil.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw QuantizationError(QuantizationError::Case::shapeMismatch, message);
}

std::vector<std::int64_t> batchShape(const at::Tensor& operand) {
    return {operand.sizes().begin(), operand.sizes().end() - 2};
}

std::int64_t batchCount(const at::Tensor& operand) {
    const std::vector<std::int64_t> shape = batchShape(operand);
    return std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
}

// `indices` as int64, refused unless they are integers within [0, count).
at::Tensor checkedIndices(const at::Tensor& indices, std::int64_t count, const std::string& name,
                          const std::string& operand) {
    if (!at::isIntegralType(indices.scalar_type(), /*includeBool=*/false)) {
        throw QuantizationError(
            QuantizationError::Case::unsupportedDType,
            name + " must be integers, not " + std::string(c10::toString(indices.scalar_type())));
    }
    const at::Tensor values = indices.to(at::kLong).contiguous();
    if (values.numel() > 0) {
        const std::int64_t lowest = values.min().item<std::int64_t>();
        const std::int64_t highest = values.max().item<std::int64_t>();
        if (lowest < 0 || highest >= count) {
            refuse(name + " hold " + std::to_string(lowest < 0 ? lowest : highest) + ", outside the " +
                   std::to_string(count) + " matrices of " + operand);
        }
    }
    return values;
}

at::Tensor indicesOrDefault(const std::optional<at::Tensor>& indices, const at::Tensor& operand,
                            const std::string& name, const std::string& operandName) {
    const std::int64_t count = batchCount(operand);
    if (!indices.has_value() || !indices->defined()) {
        return at::arange(count, at::kLong).reshape(batchShape(operand));
    }
    return checkedIndices(*indices, count, name, operandName);
}

std::vector<std::int64_t> toVector(const at::Tensor& values) {
    const at::Tensor flat = values.contiguous().reshape({-1});
    const std::int64_t* data = flat.data_ptr<std::int64_t>();
    return {data, data + flat.numel()};
}

at::Tensor toTensor(const std::vector<std::int64_t>& values) {
    return at::tensor(at::ArrayRef<std::int64_t>(values), at::kLong);
}

// The operands as flat stacks of matrices and the pair of stack positions of every product.
struct GatherPlan {
    std::vector<std::int64_t> shape;  // the broadcast index shape
    std::vector<std::int64_t> lhs;
    std::vector<std::int64_t> rhs;
    at::Tensor x;       // [x batches, M, K]
    at::Tensor w;       // [w batches, rows, packed]
    at::Tensor scales;  // [w batches, rows, groups]
    std::optional<at::Tensor> biases;

    // The output shape for products of M rows and N outputs.
    std::vector<std::int64_t> outputShape(std::int64_t rows, std::int64_t outputs) const {
        std::vector<std::int64_t> result = shape;
        result.push_back(rows);
        result.push_back(outputs);
        return result;
    }
};

at::Tensor stacked(const at::Tensor& operand) {
    return operand.reshape({-1, operand.size(-2), operand.size(-1)});
}

GatherPlan gatherPlan(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                      const std::optional<at::Tensor>& biases, const std::optional<at::Tensor>& lhsIndices,
                      const std::optional<at::Tensor>& rhsIndices) {
    if (x.dim() < 2 || w.dim() < 2 || scales.dim() != w.dim() || batchShape(scales) != batchShape(w) ||
        (biases.has_value() && biases->defined() && biases->sizes() != scales.sizes())) {
        refuse(
            "a gathered product needs x and w of at least two dimensions and scales and biases with w's "
            "batch, not x " +
            c10::str(x.sizes()) + ", w " + c10::str(w.sizes()) + ", scales " + c10::str(scales.sizes()));
    }
    const at::Tensor lhs = indicesOrDefault(lhsIndices, x, "lhsIndices", "x");
    const at::Tensor rhs = indicesOrDefault(rhsIndices, w, "rhsIndices", "w");
    std::vector<std::int64_t> shape;
    try {
        shape = at::infer_size(lhs.sizes(), rhs.sizes());
    } catch (const c10::Error&) {
        refuse("lhsIndices " + c10::str(lhs.sizes()) + " and rhsIndices " + c10::str(rhs.sizes()) +
               " do not broadcast together");
    }
    GatherPlan plan{shape,
                    toVector(lhs.expand(shape)),
                    toVector(rhs.expand(shape)),
                    stacked(x),
                    stacked(w),
                    stacked(scales),
                    std::nullopt};
    if (biases.has_value() && biases->defined()) {
        plan.biases = stacked(*biases);
    }
    return plan;
}

std::optional<at::Tensor> selected(const std::optional<at::Tensor>& values, const at::Tensor& index) {
    if (!values.has_value()) {
        return std::nullopt;
    }
    return values->index_select(0, index);
}

}  // namespace

at::Tensor gatherQuantizedMatmulReference(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                          const std::optional<at::Tensor>& biases,
                                          const std::optional<at::Tensor>& lhsIndices,
                                          const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                          std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                          const std::optional<at::Tensor>& globalScale) {
    const GatherPlan plan = gatherPlan(x, w, scales, biases, lhsIndices, rhsIndices);
    const at::Tensor rhs = toTensor(plan.rhs);
    // The floating-point modes are dequantized to float32, as in quantizedMatmulReference: their
    // values are exact there, and a global scale's factor is not exact in any narrower type.
    const bool affine = mode == QuantizationMode::affine;
    const at::Tensor dense = dequantize(
        plan.w.index_select(0, rhs), plan.scales.index_select(0, rhs), selected(plan.biases, rhs), groupSize,
        bits, mode, affine ? std::nullopt : std::optional<at::ScalarType>(at::kFloat), globalScale);
    const at::Tensor right = transpose ? dense.transpose(-1, -2) : dense;
    if (x.size(-1) != right.size(-2)) {
        refuse("input " + c10::str(x.sizes()) + " does not fit quantized experts of " +
               std::to_string(right.size(-2)) + " inputs");
    }
    const at::Tensor left = plan.x.index_select(0, toTensor(plan.lhs)).to(at::kFloat);
    const at::ScalarType type =
        affine ? c10::promoteTypes(x.scalar_type(), dense.scalar_type()) : x.scalar_type();
    return at::matmul(left, right.to(at::kFloat))
        .reshape(plan.outputShape(x.size(-2), right.size(-1)))
        .to(type);
}

at::Tensor gatherQuantizedMatmul(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                 const std::optional<at::Tensor>& biases,
                                 const std::optional<at::Tensor>& lhsIndices,
                                 const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                 std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                 bool sortedIndices, const std::optional<at::Tensor>& globalScale) {
    if (!transpose || mode != QuantizationMode::affine || !biases.has_value() || !biases->defined() ||
        (globalScale.has_value() && globalScale->defined())) {
        return gatherQuantizedMatmulReference(x, w, scales, biases, lhsIndices, rhsIndices, transpose,
                                              groupSize, bits, mode, globalScale);
    }
    const GatherPlan plan = gatherPlan(x, w, scales, biases, lhsIndices, rhsIndices);
    const auto products = static_cast<std::int64_t>(plan.rhs.size());
    std::vector<std::int64_t> order(plan.rhs.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    if (!sortedIndices) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int64_t a, std::int64_t b) { return plan.rhs[a] < plan.rhs[b]; });
    }
    // Every run of products with one expert goes through the kernels as one batch of rows, so each
    // expert's weights are read once per call however many tokens chose it.
    const at::ScalarType type =
        c10::promoteTypes(x.scalar_type(), c10::promoteTypes(scales.scalar_type(), biases->scalar_type()));
    at::Tensor out = at::empty({products, x.size(-2), w.size(-2)}, x.options().dtype(type));
    for (std::size_t first = 0; first < order.size();) {
        const std::int64_t expert = plan.rhs[order[first]];
        std::size_t end = first;
        std::vector<std::int64_t> positions;
        std::vector<std::int64_t> inputs;
        while (end < order.size() && plan.rhs[order[end]] == expert) {
            positions.push_back(order[end]);
            inputs.push_back(plan.lhs[order[end]]);
            ++end;
        }
        const at::Tensor result =
            quantizedMatmul(plan.x.index_select(0, toTensor(inputs)), plan.w[expert], plan.scales[expert],
                            (*plan.biases)[expert], groupSize, bits, mode);
        out.index_copy_(0, toTensor(positions), result.to(type));
        first = end;
    }
    return out.reshape(plan.outputShape(x.size(-2), w.size(-2)));
}

at::Tensor portableGatherQuantizedMM(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                     const std::optional<at::Tensor>& biases,
                                     const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                     std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                     bool sortedIndices, bool forceDequantizedFallback,
                                     const std::optional<at::Tensor>& globalScale) {
    if (!forceDequantizedFallback) {
        return gatherQuantizedMatmul(x, w, scales, biases, std::nullopt, rhsIndices, transpose, groupSize,
                                     bits, mode, sortedIndices, globalScale);
    }
    at::Tensor experts = w;
    at::Tensor expertScales = scales;
    std::optional<at::Tensor> expertBiases = biases;
    if (rhsIndices.has_value() && rhsIndices->defined()) {
        const at::Tensor index = checkedIndices(*rhsIndices, w.size(0), "rhsIndices", "w");
        const auto take = [&](const at::Tensor& values) {
            std::vector<std::int64_t> shape(index.sizes().begin(), index.sizes().end());
            shape.insert(shape.end(), values.sizes().begin() + 1, values.sizes().end());
            return values.index_select(0, index.reshape({-1})).reshape(shape);
        };
        experts = take(w);
        expertScales = take(scales);
        if (biases.has_value() && biases->defined()) {
            expertBiases = take(*biases);
        }
    }
    const at::Tensor dense =
        dequantize(experts, expertScales, expertBiases, groupSize, bits, mode, x.scalar_type(), globalScale);
    const at::Tensor right = transpose ? dense.transpose(-1, -2) : dense;
    if (x.dim() < 1 || x.size(-1) != right.size(-2)) {
        refuse("input " + c10::str(x.sizes()) + " does not fit quantized experts of " +
               std::to_string(right.size(-2)) + " inputs");
    }
    return at::matmul(x.to(at::kFloat), right.to(at::kFloat)).to(x.scalar_type());
}

}  // namespace zandrel
