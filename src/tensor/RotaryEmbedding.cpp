#include "tensor/RotaryEmbedding.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/arange.h>
#include <ATen/ops/cat.h>
#include <ATen/ops/scalar_tensor.h>
#include <ATen/ops/stack.h>
#include <c10/core/ScalarType.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace zandrel {

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw std::invalid_argument("rope: " + message);
}

void requireShape(const at::Tensor& a, std::int64_t dims) {
    if (a.dim() < 3) {
        refuse("the input needs at least 3 dimensions (batch, ..., sequence, features)");
    }
    if (!a.is_floating_point()) {
        refuse("the input must be floating, not " + std::string(c10::toString(a.scalar_type())));
    }
    if (dims <= 0 || dims % 2 != 0 || dims > a.size(-1)) {
        refuse("dims must be even, positive and at most the " + std::to_string(a.size(-1)) +
               " features of the input, not " + std::to_string(dims));
    }
}

void requireOffset(const at::Tensor& a, const at::Tensor& offset) {
    if (!c10::isIntegralType(offset.scalar_type(), /*includeBool=*/false)) {
        refuse("the offset must be an integer, not " + std::string(c10::toString(offset.scalar_type())));
    }
    if (offset.dim() != 0 && (offset.dim() != 1 || offset.size(0) != a.size(0))) {
        refuse("an offset array must be a scalar or have one entry per batch row (" +
               std::to_string(a.size(0)) + ")");
    }
}

// Inverse frequencies [dims/2], float32.
at::Tensor inverseFrequencies(std::int64_t dims, std::optional<float> base,
                              const std::optional<at::Tensor>& freqs) {
    const bool hasFreqs = freqs.has_value() && freqs->defined();
    if (base.has_value() == hasFreqs) {
        refuse("exactly one of base and freqs must be given");
    }
    const std::int64_t half = dims / 2;
    if (hasFreqs) {
        if (freqs->dim() != 1 || freqs->size(0) != half) {
            refuse("freqs must have shape [" + std::to_string(half) + "]");
        }
        return freqs->to(at::kFloat).reciprocal();
    }
    const float coefficient = -std::log(*base) / static_cast<float>(half);
    return (at::arange(half, at::kFloat) * coefficient).exp();
}

// Positions [B, 1..., T, 1] (or [T, 1] for one offset for all rows) as float32, already scaled.
at::Tensor scaledPositions(const at::Tensor& a, const at::Tensor& offset, float scale) {
    const std::int64_t length = a.size(-2);
    at::Tensor steps = at::arange(length, at::kLong);
    if (offset.dim() == 0) {
        steps = steps + offset.to(at::kLong);
    } else {
        std::vector<std::int64_t> shape(static_cast<std::size_t>(a.dim() - 1), 1);
        shape.front() = offset.size(0);
        steps = steps + offset.to(at::kLong).reshape(shape);
    }
    return (steps.to(at::kFloat) * scale).unsqueeze(-1);
}

at::Tensor rotate(const at::Tensor& a, std::int64_t dims, bool traditional, std::optional<float> base,
                  float scale, const at::Tensor& offset, const std::optional<at::Tensor>& freqs) {
    requireShape(a, dims);
    requireOffset(a, offset);
    const at::Tensor theta = scaledPositions(a, offset, scale) * inverseFrequencies(dims, base, freqs);
    const at::Tensor cos = theta.cos();
    const at::Tensor sin = theta.sin();
    const std::int64_t half = dims / 2;
    const at::Tensor x = a.narrow(-1, 0, dims).to(at::kFloat);
    const at::Tensor pairs = traditional ? x.unflatten(-1, {half, 2}) : x.unflatten(-1, {2, half});
    const std::int64_t pairAxis = traditional ? -1 : -2;
    const at::Tensor x1 = pairs.select(pairAxis, 0);
    const at::Tensor x2 = pairs.select(pairAxis, 1);
    const at::Tensor y1 = x1 * cos - x2 * sin;
    const at::Tensor y2 = x1 * sin + x2 * cos;
    const at::Tensor rotated = at::stack({y1, y2}, pairAxis).flatten(-2).to(a.scalar_type());
    if (dims == a.size(-1)) {
        return rotated;
    }
    return at::cat({rotated, a.narrow(-1, dims, a.size(-1) - dims)}, -1);
}

}  // namespace

at::Tensor rope(const at::Tensor& a, std::int64_t dims, bool traditional, std::optional<float> base,
                float scale, std::int64_t offset, const std::optional<at::Tensor>& freqs) {
    return rotate(a, dims, traditional, base, scale, at::scalar_tensor(offset, at::kLong), freqs);
}

at::Tensor rope(const at::Tensor& a, std::int64_t dims, bool traditional, std::optional<float> base,
                float scale, const at::Tensor& offset, const std::optional<at::Tensor>& freqs) {
    return rotate(a, dims, traditional, base, scale, offset, freqs);
}

}  // namespace zandrel
